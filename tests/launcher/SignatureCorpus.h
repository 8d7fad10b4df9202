// The corpus of signatures judged over time and whole
// (tests/fixtures/make-signature-corpus.py), and the rule that refuses each
// refused case, in the signed part where it does. The same on every
// platform: these are the check's own rules, whatever the platform's
// WinVerifyTrust says.
#pragma once

#include "FixturePaths.h"
#include "launcher/SignatureVerdict.h"

#include <string>
#include <vector>

namespace launchtest {

struct CorpusCase {
  const wchar_t *name; // file name without ".exe"
  SignatureRule rule;  // Passes: the program starts
  std::vector<SignedPart> where = {};

  bool Starts() const { return rule == SignatureRule::Passes; }
  std::wstring Path() const {
    return std::wstring(Starts() ? fixtures::kCorpusStartsDir
                                 : fixtures::kCorpusRefusedDir) +
           L"\\" + name + L".exe";
  }
};

inline const std::vector<CorpusCase> &SignatureCorpus() {
  using R = SignatureRule;
  const SignedPart token = SignedPart::TimeStampToken;
  const SignedPart counter = SignedPart::Countersignature;
  const SignedPart nested = SignedPart::NestedSignature;
  static const std::vector<CorpusCase> cases = {
      // Stamped during the signer's validity in both forms, the key expired
      // since; stamped with the key still valid; SHA-1 and SHA-256 signatures
      // both Palomir's; chains through an intermediate CA and without the
      // root; nested three deep, the deepest allowed.
      {L"rfc3161-during-validity", R::Passes},
      {L"legacy-during-validity", R::Passes},
      {L"rfc3161-now", R::Passes},
      {L"dual-signed", R::Passes},
      {L"intermediate-chain", R::Passes},
      {L"leaf-only", R::Passes},
      {L"nested-three-deep", R::Passes},
      // Time: the signer's validity at the time that counts.
      {L"not-yet-valid", R::NotValidAtTime},
      {L"lifetime-signing-stamped", R::NotValidAtTime},
      {L"not-yet-valid-stamped-now", R::TimeStampTime, {token}},
      {L"not-yet-valid-stamped-in-its-validity", R::TimeStampTime, {token}},
      {L"stamped-after-expiry", R::TimeStampTime, {token}},
      {L"stamped-in-the-future", R::TimeStampTime, {token}},
      {L"other-publisher-stamped", R::NotThePublisher},
      // The authority.
      {L"authority-untrusted", R::TimeStampAuthority, {token}},
      {L"authority-under-end-entity", R::TimeStampAuthority, {token}},
      {L"authority-without-time-stamping-usage",
       R::TimeStampAuthority,
       {token}},
      {L"authority-not-valid-at-its-time", R::TimeStampAuthority, {token}},
      {L"legacy-authority-untrusted", R::TimeStampAuthority, {counter}},
      // The stamp itself.
      {L"broken-time-stamp-signature", R::TimeStampInvalid, {token}},
      {L"imprint-of-another-signature", R::TimeStampInvalid, {token}},
      {L"legacy-imprint-of-another-signature", R::TimeStampInvalid, {counter}},
      {L"legacy-unknown-digest-algorithm", R::TimeStampInvalid, {counter}},
      {L"two-time-stamps", R::TwoTimeStamps},
      {L"two-values-in-one-time-stamp", R::AttributeNotSingle},
      // Bytes that nobody signed.
      {L"unknown-attribute", R::UnknownAttribute},
      {L"unknown-attribute-inside-the-time-stamp",
       R::UnknownAttribute,
       {token}},
      {L"second-signer", R::NotOneSigner},
      {L"stranger-nested-signature", R::NotThePublisher, {nested}},
      {L"nested-signature-over-another-file", R::OtherFile, {nested}},
      {L"nested-four-deep", R::TooDeep, {nested, nested, nested, nested}},
      {L"stray-self-made-certificate", R::StrayCertificate},
      {L"stray-certificate-from-the-trusted-root", R::StrayCertificate},
      {L"carried-crl", R::CarriedCrl},
      // A changed program whose signature's content was replaced to match it.
      {L"content-replaced", R::SignerSignature},
  };
  return cases;
}

} // namespace launchtest
