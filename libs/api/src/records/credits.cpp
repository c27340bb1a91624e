/*
 * Maps the credit, checkout and ledger JSON objects onto their structs. Nested lists and objects
 * are decoded through the named reader functions defined at the bottom of this file. The voucher
 * in a redeem response is read through read_phone_voucher from the phone records, wrapped in
 * json::nullable. credits_info_to_value turns a CreditsInfo back into a json::Value.
 */
#include "jorvanteli/api/records/credits.hpp"

namespace jorvanteli::api {

const json::Record<CreditPackage>& json_record(const CreditPackage*) {
  // product_id is the only json::required key; slug and the price and credit amounts use
  // json::field.
  static const json::Record<CreditPackage> r("CreditPackage", {
      json::required<&CreditPackage::product_id>("product_id"),
      json::field<&CreditPackage::slug>("slug"),
      json::field<&CreditPackage::name>("name"),
      json::field<&CreditPackage::credits>("credits"),
      json::field<&CreditPackage::bonus_credits>("bonus_credits"),
      json::field<&CreditPackage::total_credits>("total_credits"),
      json::field<&CreditPackage::price_cents>("price_cents"),
      json::field<&CreditPackage::currency>("currency"),
  });
  return r;
}

const json::Record<PaymentMerchant>& json_record(const PaymentMerchant*) {
  // All four keys use json::field.
  static const json::Record<PaymentMerchant> r("PaymentMerchant", {
      json::field<&PaymentMerchant::name>("name"),
      json::field<&PaymentMerchant::buyer_agreement_url>("buyer_agreement_url"),
      json::field<&PaymentMerchant::terms_url>("terms_url"),
      json::field<&PaymentMerchant::privacy_url>("privacy_url"),
  });
  return r;
}

const json::Record<CreditsInfo>& json_record(const CreditsInfo*) {
  // packages and merchant go through read_credit_packages and read_payment_merchant; balance and
  // checkout_enabled have no reader function.
  static const json::Record<CreditsInfo> r("CreditsInfo", {
      json::field<&CreditsInfo::balance>("balance"),
      json::field<&CreditsInfo::packages, read_credit_packages>("packages"),
      json::field<&CreditsInfo::checkout_enabled>("checkout_enabled"),
      json::field<&CreditsInfo::merchant, read_payment_merchant>("merchant"),
  });
  return r;
}

const json::Record<CheckoutResponse>& json_record(const CheckoutResponse*) {
  // The single key, url, is json::required.
  static const json::Record<CheckoutResponse> r("CheckoutResponse", {
      json::required<&CheckoutResponse::url>("url"),
  });
  return r;
}

const json::Record<CreditLedgerEntry>& json_record(const CreditLedgerEntry*) {
  // Only id is json::required; delta, balance_after and the other entry details use json::field.
  static const json::Record<CreditLedgerEntry> r("CreditLedgerEntry", {
      json::required<&CreditLedgerEntry::id>("id"),
      json::field<&CreditLedgerEntry::delta>("delta"),
      json::field<&CreditLedgerEntry::kind>("kind"),
      json::field<&CreditLedgerEntry::instance_id>("instance_id"),
      json::field<&CreditLedgerEntry::phone_name>("phone_name"),
      json::field<&CreditLedgerEntry::note>("note"),
      json::field<&CreditLedgerEntry::balance_after>("balance_after"),
      json::field<&CreditLedgerEntry::created_at>("created_at"),
  });
  return r;
}

const json::Record<CreditLedgerPage>& json_record(const CreditLedgerPage*) {
  // entries is decoded through read_credit_ledger_entries; next_cursor is a plain json::field.
  static const json::Record<CreditLedgerPage> r("CreditLedgerPage", {
      json::field<&CreditLedgerPage::entries, read_credit_ledger_entries>("entries"),
      json::field<&CreditLedgerPage::next_cursor>("next_cursor"),
  });
  return r;
}

const json::Record<RedeemCodeResponse>& json_record(const RedeemCodeResponse*) {
  // voucher wraps read_phone_voucher from the phone records in json::nullable.
  static const json::Record<RedeemCodeResponse> r("RedeemCodeResponse", {
      json::field<&RedeemCodeResponse::voucher, json::nullable<read_phone_voucher>>("voucher"),
      json::field<&RedeemCodeResponse::credits_granted>("credits_granted"),
  });
  return r;
}

// Reads a JSON array into a vector of CreditPackage for the packages key.
std::vector<CreditPackage> read_credit_packages(json::Reader& r) { return json::read<std::vector<CreditPackage>>(r); }
// Reads the merchant object for CreditsInfo.
PaymentMerchant read_payment_merchant(json::Reader& r) { return json::read<PaymentMerchant>(r); }
// Reads the ledger array for CreditLedgerPage::entries.
std::vector<CreditLedgerEntry> read_credit_ledger_entries(json::Reader& r) {
  return json::read<std::vector<CreditLedgerEntry>>(r);
}

// Converts a whole CreditsInfo, packages and merchant included, through json::to_value.
json::Value credits_info_to_value(const CreditsInfo& info) { return json::to_value(info); }

}  // namespace jorvanteli::api
