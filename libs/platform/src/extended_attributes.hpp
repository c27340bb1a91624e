#pragma once
// Extended attributes (an ACL, a security label, user attributes) that a
// file would lose if a new file took its place.

namespace jorvanteli::platform::detail {

// Whether the file that `walked` (an O_PATH descriptor) stands for and the
// file open on `open` have the same extended attributes, names and values.
// A failure to read them (other than an attribute that went away) answers
// false, except that a filesystem without them has none on either file.
bool same_extended_attributes(int walked, int open);

}  // namespace jorvanteli::platform::detail
