/*
 * Declares the credit records: the balance with the packages on sale and the merchant's links, a
 * checkout link, pages of credit-history entries and the result of redeeming a code. Each is
 * described for JSON by a json_record overload chosen by pointer type. Phone records are included
 * because a redemption can carry a PhoneVoucher. Readers for package lists, the merchant and
 * ledger entries decode nested parts from a reader, and credits_info_to_value gives the output
 * form.
 */
#pragma once
// Credit records of the service: balance with packages and merchant, checkout
// link, credit history and redemption.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jorvanteli/api/records/phone.hpp"
#include "jorvanteli/json/record.hpp"

namespace jorvanteli::api {

struct CreditPackage {
  std::string product_id;
  std::string slug;
  std::string name;
  std::int64_t credits = 0;
  std::int64_t bonus_credits = 0;
  std::int64_t total_credits = 0;
  // An integer count of the smallest unit of the currency named in currency, so amounts stay
  // exact.
  std::int64_t price_cents = 0;
  std::string currency;
};

struct PaymentMerchant {
  std::string name;
  std::string buyer_agreement_url;
  std::string terms_url;
  std::string privacy_url;
};

struct CreditsInfo {
  std::int64_t balance = 0;
  std::vector<CreditPackage> packages;
  bool checkout_enabled = false;
  PaymentMerchant merchant;
};

struct CheckoutResponse {
  std::string url;
};

struct CreditLedgerEntry {
  std::string id;
  std::int64_t delta = 0;
  std::string kind;
  std::optional<std::string> instance_id;
  std::optional<std::string> phone_name;
  std::optional<std::string> note;
  std::int64_t balance_after = 0;
  std::string created_at;
};

struct CreditLedgerPage {
  std::vector<CreditLedgerEntry> entries;
  // When absent, the page carries no cursor to continue from.
  std::optional<std::string> next_cursor;
};

struct RedeemCodeResponse {
  std::optional<PhoneVoucher> voucher;
  std::int64_t credits_granted = 0;
};

const json::Record<CreditPackage>& json_record(const CreditPackage*);
const json::Record<PaymentMerchant>& json_record(const PaymentMerchant*);
const json::Record<CreditsInfo>& json_record(const CreditsInfo*);
const json::Record<CheckoutResponse>& json_record(const CheckoutResponse*);
const json::Record<CreditLedgerEntry>& json_record(const CreditLedgerEntry*);
const json::Record<CreditLedgerPage>& json_record(const CreditLedgerPage*);
const json::Record<RedeemCodeResponse>& json_record(const RedeemCodeResponse*);

std::vector<CreditPackage> read_credit_packages(json::Reader& r);
PaymentMerchant read_payment_merchant(json::Reader& r);
std::vector<CreditLedgerEntry> read_credit_ledger_entries(json::Reader& r);

// JSON output forms (json::to_value gives the same for every record here).
json::Value credits_info_to_value(const CreditsInfo& info);

}  // namespace jorvanteli::api
