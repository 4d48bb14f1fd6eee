/*
 * Tests reading, writing, signing and validating SSH certificates from three sources. Real ones
 * come from ssh-keygen and show that both sides agree on the format; RawCertificate assembles
 * bytes by hand, so that single fields can be broken; SignedCertificate signs with the library's
 * own keys, so that the validation rules can be tried at chosen times. Failures go through
 * expectCertificateError, which checks both the error type and its text. A refused read must also
 * leave the buffer's reader index where it was.
 */
#include "WireSSH/KeyExchange/WireSSHCertifiedPublicKey.h"
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"
#include "WireSSH/Wire/Base64.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include "BytesHelpers.h"
#include "SSHKeygen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>

using namespace wiressh;
using namespace wiressh::test;
using Certificate = WireSSHCertifiedPublicKey;
using CertType = WireSSHCertifiedPublicKey::CertificateType;

namespace {

// The largest 64-bit value, which stands for no end date in a certificate.
constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();

std::uint64_t nowSeconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The key as the library writes it, for comparison with bytes from elsewhere.
Bytes wireOf(const WireSSHPublicKey& key)
{
    ByteBuffer buffer;
    writeSSHHostKey(buffer, key);
    return readable(buffer);
}

// Passes when the action throws a WireSSHError with exactly this type and text. An exception of
// another kind is not caught here and fails the test through the framework.
void expectCertificateError(const std::function<void()>& action, WireSSHError::ErrorType type,
                            const std::string& diagnostics)
{
    try {
        action();
        // Reached just when the action returned without throwing.
        ADD_FAILURE() << "expected: " << diagnostics;
    } catch (const WireSSHError& error) {
        EXPECT_EQ(error.type(), type) << error.description();
        EXPECT_EQ(error.diagnostics(), diagnostics);
    }
}

// A certificate written field by field, so each field can be malformed on purpose.
struct RawCertificate {
    // The name of the key type already opens the blob, so this holds the bare key field without
    // repeating it.
    Bytes keyBody = sshString(Bytes(32, 0x01)); // any 32 bytes make an Ed25519 key
    Bytes principals;
    Bytes criticalOptions;
    Bytes extensions;
    Bytes reserved;
    // Unlike keyBody, the authority key carries its own type name. Both this and the signature are
    // wrapped in one more length by blob().
    Bytes signatureKey = concat({sshString("ssh-ed25519"), sshString(Bytes(32, 0x02))});
    // Filler that signs nothing. Reading checks the layout of a signature and does not verify it;
    // verification belongs to validate().
    Bytes signature = concat({sshString("ssh-ed25519"), sshString(Bytes(64, 0x03))});

    // Joins the fields in wire order: type name, nonce, key, serial 7, type 1 for a user, key id,
    // principals, start and end of validity, critical options, extensions, reserved, authority
    // key, signature. The members that tests change are wrapped here, so a broken inner field
    // still sits in a correct outer length and the error comes from its contents.
    Bytes blob() const
    {
        return concat({sshString("ssh-ed25519-cert-v01@openssh.com"), sshString(Bytes(32, 0x4E)), keyBody,
                       uint64Bytes(7), uint32Bytes(1), sshString("raw"), sshString(principals), uint64Bytes(0),
                       uint64Bytes(forever), sshString(criticalOptions), sshString(extensions), sshString(reserved),
                       sshString(signatureKey), sshString(signature)});
    }
};

// An option's data is a string in its own right. valueEntry therefore wraps the value twice, while
// entry takes the data raw, for flags without a value and for malformed data.
Bytes entry(const std::string& name, const Bytes& data) { return concat({sshString(name), sshString(data)}); }
Bytes valueEntry(const std::string& name, const std::string& value) { return entry(name, sshString(value)); }

// Reads a blob that must be one complete certificate. The check for zero readable bytes catches a
// reader that stops before the end.
Certificate readCertificate(const Bytes& blob)
{
    auto buffer = bufferOf(blob);
    const auto key = readSSHHostKey(buffer);
    EXPECT_TRUE(key);
    EXPECT_EQ(buffer.readableBytes(), 0u);
    return *key->certificate();
}

// A certificate made and signed by the library itself, for the validation rules.
struct SignedCertificate {
    // The two keys are of different kinds, so a mix-up of subject and authority shows in the type
    // names of the debug text as well as in the signature checks.
    WireSSHPrivateKey authority = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    WireSSHPrivateKey subject = WireSSHPrivateKey::initP256Key(ECDSAPrivateKey::generate(ECCurve::p256));

    Certificate make(std::uint64_t validAfter, std::uint64_t validBefore, std::vector<std::string> principals,
                     Certificate::OptionMap criticalOptions = {}) const
    {
        // The constructor wants a signature before there is anything to sign. The 64 zero bytes
        // fill that place until sign() replaces them in the next step.
        Certificate certificate(ByteBuffer::fromBytes(Bytes(16, 0x99)), 42, CertType::user, subject.publicKey(), "made",
                                std::move(principals), validAfter, validBefore, std::move(criticalOptions),
                                {{"permit-pty", ""}}, authority.publicKey(),
                                WireSSHSignature::ed25519(ByteView(Bytes(64, 0))));
        sign(certificate);
        return certificate;
    }

    // Signs the certificate's present contents. A field changed afterwards no longer matches the
    // signature, which the validation test uses for its tampered copy.
    void sign(Certificate& certificate) const
    {
        ByteBuffer signedPart;
        writeSSHCertificateSignedPart(signedPart, certificate);
        certificate.setSignature(authority.signPayload(signedPart));
    }
};

} // namespace

TEST(WireSSHCertifiedPublicKey, CertificatesFromSSHKeygenParseReencodeAndValidate)
{
    SSHKeygen keygen;
    const std::uint64_t now = nowSeconds();
    // Each row gives the keys, the ssh-keygen arguments and what the result must contain. Together
    // the rows cover user and host certificates, Ed25519, ECDSA and RSA authorities, limited and
    // unlimited validity, and default, removed and single extensions. In the last row "clear" has
    // to come before the extension it leaves standing, since ssh-keygen applies the options in
    // order.
    const struct {
        std::string ca;
        int caBits;
        std::string subject;
        int subjectBits;
        std::vector<std::string> arguments;
        CertType type;
        std::vector<std::string> principals;
        Certificate::OptionMap criticalOptions;
        bool permitPty;
        std::string certificateName;
    } cases[] = {
        {"ed25519", 0, "ed25519", 0,
         {"-I", "alice-laptop", "-n", "alice,bob", "-z", "17", "-V", "-1d:+1d", "-O", "force-command=/bin/true", "-O",
          "source-address=127.0.0.1/32"},
         CertType::user, {"alice", "bob"},
         {{"force-command", "/bin/true"}, {"source-address", "127.0.0.1/32"}}, true, "ssh-ed25519-cert-v01@openssh.com"},
        {"ecdsa", 384, "ecdsa", 256, {"-h", "-I", "web01", "-n", "alice,web01.example", "-z", "1"},
         CertType::host, {"alice", "web01.example"}, {}, false, "ecdsa-sha2-nistp256-cert-v01@openssh.com"},
        {"rsa", 3072, "ecdsa", 521, {"-I", "any-principal", "-V", "always:forever", "-O", "no-pty"},
         CertType::user, {}, {}, false, "ecdsa-sha2-nistp521-cert-v01@openssh.com"},
        {"ecdsa", 521, "ecdsa", 384, {"-I", "p384", "-n", "alice", "-O", "clear", "-O", "permit-X11-forwarding"},
         CertType::user, {"alice"}, {}, false, "ecdsa-sha2-nistp384-cert-v01@openssh.com"},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string ca = "ca" + std::to_string(index);
        // The index moves on here, after ca has used it, so both names of a row share a number.
        // The checks after the loop rely on these names to find the certificate files.
        const std::string subject = "subject" + std::to_string(index++);
        SCOPED_TRACE(c.certificateName + " signed by " + c.ca);
        const auto caKey = WireSSHPublicKey::initOpenSSHPublicKey(keygen.generate(ca, c.ca, c.caBits));
        const auto subjectKey = WireSSHPublicKey::initOpenSSHPublicKey(keygen.generate(subject, c.subject, c.subjectBits));
        const std::string line = keygen.certify(ca, subject, c.arguments);

        const auto key = WireSSHPublicKey::initOpenSSHPublicKey(line);
        ASSERT_EQ(key.kind(), WireSSHPublicKey::Kind::certified);
        EXPECT_EQ(key.keyPrefix(), c.certificateName);
        EXPECT_EQ(wireOf(key), SSHKeygen::blobOf(line)); // byte for byte
        // The library's own text form must lead back to an equal key.
        EXPECT_EQ(key, WireSSHPublicKey::initOpenSSHPublicKey(key.openSSHPublicKeyText()));

        const Certificate& certificate = *key.certificate();
        EXPECT_EQ(certificate.key(), subjectKey);
        EXPECT_EQ(certificate.signatureKey(), caKey);
        EXPECT_EQ(certificate.type(), c.type);
        EXPECT_EQ(certificate.validPrincipals(), c.principals);
        EXPECT_EQ(certificate.criticalOptions(), c.criticalOptions);
        // The start may equal now but the end may not, just as validate() treats them. The two
        // rows without -V have no limits and pass as well.
        EXPECT_LE(certificate.validAfter(), now);
        EXPECT_GT(certificate.validBefore(), now);
        // ssh-keygen grants permit-pty to user certificates unless told otherwise, and gives host
        // certificates no extensions.
        EXPECT_EQ(certificate.extensions().contains("permit-pty"), c.permitPty);

        const std::vector<std::string> acceptable = {"force-command", "source-address"};
        // The authority stands second in the list, so a match must be looked for beyond the first
        // key. Without a time argument the current time counts. The critical options come back to
        // the caller, who has to enforce them.
        EXPECT_EQ(certificate.validate("alice", c.type, {subjectKey, caKey}, acceptable), c.criticalOptions);
        // The same call without the authority: the certificate's own subject key does not count as
        // its signer.
        expectCertificateError([&] { certificate.validate("alice", c.type, {subjectKey}, acceptable); },
                               WireSSHError::ErrorType::invalidCertificate,
                               "Certificate was not signed by one of the allowed principals");
    }
    const Certificate first = *WireSSHPublicKey::initOpenSSHPublicKey(SSHKeygen::readFile(keygen.path("subject0-cert.pub")))
                                    .certificate();
    EXPECT_EQ(first.keyID(), "alice-laptop");
    EXPECT_EQ(first.serial(), 17u);
    // From one day back to one day ahead makes 172800 seconds.
    EXPECT_EQ(first.validBefore() - first.validAfter(), 2u * 86400u);
    const Certificate third = *WireSSHPublicKey::initOpenSSHPublicKey(SSHKeygen::readFile(keygen.path("subject2-cert.pub")))
                                    .certificate();
    EXPECT_EQ(third.validAfter(), 0u);
    EXPECT_EQ(third.validBefore(), forever);
    EXPECT_EQ(third.signature().kind(), WireSSHSignature::Kind::vorelRSA);
    // Made without -n, so the list of principals is empty and any name is accepted. The empty list
    // of supported options is enough because the certificate has no critical ones.
    EXPECT_EQ(third.validate("anyone", CertType::user, {third.signatureKey()}, {}), Certificate::OptionMap{});
    const Certificate fourth = *WireSSHPublicKey::initOpenSSHPublicKey(SSHKeygen::readFile(keygen.path("subject3-cert.pub")))
                                    .certificate();
    EXPECT_EQ(fourth.extensions(), (Certificate::OptionMap{{"permit-X11-forwarding", ""}}));
}

TEST(WireSSHCertifiedPublicKey, RSACertificateKeysAreUnknown)
{
    // RSA is accepted as an authority in the test above, but not as the key being certified. The
    // error carries the unknown type name as its text.
    SSHKeygen keygen;
    keygen.generate("ca", "ed25519");
    keygen.generate("user", "rsa", 2048);
    const std::string line = keygen.certify("ca", "user", {"-I", "rsa-user", "-n", "alice"});
    expectCertificateError([&] { WireSSHPublicKey::initOpenSSHPublicKey(line); },
                           WireSSHError::ErrorType::unknownPublicKey, "ssh-rsa-cert-v01@openssh.com");
}

TEST(WireSSHCertifiedPublicKey, MalformedContentsAreRefused)
{
    const std::string badCertificate = "invalid encoding of certified key";
    const std::string badMap = "Invalid encoding of certificate map";
    // Built outside the table because the last case captures it by reference, so it has to live
    // until the loop has run.
    const auto certifiedAuthority = RawCertificate{}.blob();
    // The expected text shows which layer failed. When the name or data fields of a map cannot be
    // split, the whole certificate is refused with the first text; when an entry splits correctly
    // but its data is not empty and holds no complete string, the map text is given.
    const struct {
        const char* what;
        std::function<void(RawCertificate&)> change;
        WireSSHError::ErrorType type;
        std::string diagnostics;
    } cases[] = {
        {"principals with a trailing byte", [](auto& c) { c.principals = concat({sshString("a"), sshString("b"), {0x00}}); },
         WireSSHError::ErrorType::invalidSSHMessage, badCertificate},
        {"principal cut short", [](auto& c) { c.principals = concat({sshString("alice")}); c.principals.pop_back(); },
         WireSSHError::ErrorType::invalidSSHMessage, badCertificate},
        {"option data of 2 bytes", [](auto& c) { c.criticalOptions = entry("force-command", {0x00, 0x01}); },
         WireSSHError::ErrorType::invalidSSHMessage, badMap},
        {"option value longer than its data",
         [](auto& c) { c.extensions = entry("permit-pty", concat({uint32Bytes(9), bytesOf("abc")})); },
         WireSSHError::ErrorType::invalidSSHMessage, badMap},
        {"option name cut short", [](auto& c) { c.criticalOptions = concat({uint32Bytes(10), bytesOf("abc")}); },
         WireSSHError::ErrorType::invalidSSHMessage, badCertificate},
        {"option without its data", [](auto& c) { c.criticalOptions = concat({sshString("name"), {0, 0}}); },
         WireSSHError::ErrorType::invalidSSHMessage, badCertificate},
        {"option data longer than the map", [](auto& c) { c.extensions = concat({sshString("name"), uint32Bytes(50)}); },
         WireSSHError::ErrorType::invalidSSHMessage, badCertificate},
        {"map with 3 bytes left over", [](auto& c) { c.extensions = concat({entry("permit-pty", {}), {1, 2, 3}}); },
         WireSSHError::ErrorType::invalidSSHMessage, badCertificate},
        {"authority key cut short", [](auto& c) { c.signatureKey.resize(c.signatureKey.size() - 1); },
         WireSSHError::ErrorType::invalidSSHMessage, badCertificate},
        {"signature cut short", [](auto& c) { c.signature.resize(20); },
         WireSSHError::ErrorType::invalidSSHMessage, badCertificate},
        {"authority key of unknown kind", [](auto& c) { c.signatureKey = concat({sshString("ssh-dss"), sshString("x")}); },
         WireSSHError::ErrorType::unknownPublicKey, "ssh-dss"},
        {"signature of unknown kind", [](auto& c) { c.signature = concat({sshString("rsa-sha2-384"), sshString("x")}); },
         WireSSHError::ErrorType::unknownSignature, "rsa-sha2-384"},
        {"authority key is itself a certificate", [&](auto& c) { c.signatureKey = certifiedAuthority; },
         WireSSHError::ErrorType::invalidCertificate, "Certificate may not be signed by certified key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh certificate for each case, so exactly one field is wrong at a time.
        RawCertificate raw;
        c.change(raw);
        auto buffer = bufferOf(raw.blob());
        expectCertificateError([&] { readSSHHostKey(buffer); }, c.type, c.diagnostics);
        // A failed read consumes nothing, although the fields before the bad one were already
        // parsed.
        EXPECT_EQ(buffer.readerIndex(), 0u);
    }
}

TEST(WireSSHCertifiedPublicKey, TolerantContentsReadAndAreRewrittenCanonically)
{
    RawCertificate raw;
    raw.principals = {};
    // Names out of order, a flag without data, one name twice, and two stray bytes after the
    // second value. Reading accepts all of this: the later force-command wins and the stray bytes
    // are dropped.
    raw.criticalOptions = concat({valueEntry("source-address", "10.0.0.0/8"), entry("verify-required", {}),
                                  valueEntry("force-command", "first"),
                                  entry("force-command", concat({sshString("second"), {0xAA, 0xBB}}))});
    raw.reserved = bytesOf("ignored");
    const auto certificate = readCertificate(raw.blob());
    EXPECT_TRUE(certificate.validPrincipals().empty());
    EXPECT_EQ(certificate.criticalOptions(), (Certificate::OptionMap{{"force-command", "second"},
                                                                       {"source-address", "10.0.0.0/8"},
                                                                       {"verify-required", ""}}));

    // Rewritten: sorted names, one entry each, plain data, empty reserved field.
    RawCertificate canonical;
    // The other members keep the same defaults as in raw, so the comparison below can cover the
    // entire blob, including the reserved field that is empty again.
    canonical.criticalOptions = concat({valueEntry("force-command", "second"), valueEntry("source-address", "10.0.0.0/8"),
                                        entry("verify-required", {})});
    ByteBuffer rewritten;
    writeSSHHostKey(rewritten, WireSSHPublicKey(certificate));
    EXPECT_EQ(readable(rewritten), canonical.blob());
    // Both spellings give equal certificates, because equality looks at the values read and not at
    // the original bytes. A signature made over the first spelling would not cover the rewritten
    // one.
    EXPECT_EQ(readCertificate(canonical.blob()), certificate);
}

TEST(WireSSHCertifiedPublicKey, ValidationChecksEachRuleInOrder)
{
    const SignedCertificate maker;
    // A fixed time handed to validate(), so the limits can be tested to the second without the
    // real clock.
    const std::uint64_t now = 1'800'000'000;
    const auto authority = maker.authority.publicKey();
    // Valid from now - 60 up to, but not including, now + 60.
    const auto good = maker.make(now - 60, now + 60, {"alice"}, {{"force-command", "ls"}});
    const std::vector<std::string> acceptable = {"force-command"};
    EXPECT_EQ(good.validate("alice", CertType::user, {authority}, acceptable, now),
              (Certificate::OptionMap{{"force-command", "ls"}}));

    auto tampered = good;
    // The setter changes the serial from 42 to 43 and leaves the old signature in place.
    tampered.setSerial(43);
    // Each case departs from the good call in a single point, so the text names the rule that
    // stopped it. The authority is tested before the signature, since a signature means little
    // from a key nobody accepts.
    const struct {
        const char* what;
        std::function<void()> validate;
        std::string diagnostics;
    } failures[] = {
        {"no allowed authority", [&] { good.validate("alice", CertType::user, {}, acceptable, now); },
         "Certificate was not signed by one of the allowed principals"},
        {"another authority",
         [&] { good.validate("alice", CertType::user, {maker.subject.publicKey()}, acceptable, now); },
         "Certificate was not signed by one of the allowed principals"},
        {"changed after signing", [&] { tampered.validate("alice", CertType::user, {authority}, acceptable, now); },
         "Signature is not valid for this certificate"},
        {"host expected", [&] { good.validate("alice", CertType::host, {authority}, acceptable, now); },
         "Certificate is of unexpected type"},
        {"other principal", [&] { good.validate("mallory", CertType::user, {authority}, acceptable, now); },
         "Certificate is not valid for this principal"},
        {"validBefore is now", [&] { good.validate("alice", CertType::user, {authority}, acceptable, now + 60); },
         "Certificate is no longer valid"},
        {"not yet valid", [&] { good.validate("alice", CertType::user, {authority}, acceptable, now - 61); },
         "Certificate is no longer valid"},
        {"unknown critical option", [&] { good.validate("alice", CertType::user, {authority}, {"other"}, now); },
         "Unsupported critical option present"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        expectCertificateError(f.validate, WireSSHError::ErrorType::invalidCertificate, f.diagnostics);
    }

    // validAfter equal to now passes; no principals accept anyone; 0..forever holds at any real time.
    EXPECT_NO_THROW(good.validate("alice", CertType::user, {authority}, acceptable, now - 60));
    const auto anyone = maker.make(0, forever, {});
    EXPECT_EQ(anyone.validate("whoever", CertType::user, {authority}, {}), Certificate::OptionMap{});
    // isValidSignature checks data signed by the certified key itself, here the subject's, and not
    // the authority's signature on the certificate.
    EXPECT_TRUE(anyone.isValidSignature(maker.subject.signPayload(bufferOf({1, 2})), bufferOf({1, 2})));
}

TEST(WireSSHCertifiedPublicKey, IsAValueWithCopyOnWrite)
{
    const SignedCertificate maker;
    const auto original = maker.make(0, forever, {"alice"});
    // The copy may share its storage with the original until one of them is changed. Equal values
    // must also hash alike, or lookups in hashed containers would miss them.
    auto copy = original;
    EXPECT_EQ(copy, original);
    EXPECT_EQ(std::hash<Certificate>{}(copy), std::hash<Certificate>{}(original));
    copy.setValidPrincipals({"bob"});
    // The setter ran on the copy, so the original still has to name alice.
    EXPECT_EQ(original.validPrincipals(), std::vector<std::string>{"alice"});
    EXPECT_NE(copy, original);

    // Written, read back, the certificate is equal, and so are the keys that carry it.
    const WireSSHPublicKey key(original);
    const auto read = readCertificate(wireOf(key));
    EXPECT_EQ(read, original);
    EXPECT_EQ(WireSSHPublicKey(read), key);
    EXPECT_EQ(std::hash<WireSSHPublicKey>{}(WireSSHPublicKey(read)), std::hash<WireSSHPublicKey>{}(key));

    // A key that is already a certificate cannot be certified again. The constructor enforces
    // this, so such a certificate cannot be built in memory either.
    expectCertificateError(
        [&] {
            Certificate(ByteBuffer(), 1, CertType::user, key, "", {}, 0, forever, {}, {}, maker.authority.publicKey(),
                        original.signature());
        },
        WireSSHError::ErrorType::invalidCertificate, "Certificate may not use certified key as public key");

    EXPECT_EQ(CertType::user.description(), "WireSSHCertifiedPublicKey.CertificateType.user");
    EXPECT_EQ(CertType::host.description(), "WireSSHCertifiedPublicKey.CertificateType.host");
    // A raw value outside the known types is kept and described by its number.
    EXPECT_EQ(CertType{7}.description(), "WireSSHCertifiedPublicKey.CertificateType(rawValue: 7)");
    const auto text = original.debugDescription();
    // A search backwards from position 0 can match just at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(text.rfind("WireSSHCertifiedPublicKey(nonce: ", 0), 0u);
    // The nonce and the key data differ in form or from run to run, so the checks pick out the
    // stable stretches between them.
    EXPECT_NE(text.find(", serial: 42, type: WireSSHCertifiedPublicKey.CertificateType.user, key: ecdsa-sha2-nistp256 "),
              std::string::npos);
    EXPECT_NE(text.find("validPrincipals: [\"alice\"], validAfter: 0, validBefore: 18446744073709551615, "
                        "criticalOptions: [:], extensions: [\"permit-pty\": \"\"], signatureKey: ssh-ed25519 "),
              std::string::npos);
    EXPECT_EQ(text.back(), ')');
}

TEST(WireSSHCertifiedPublicKey, DeeplyNestedAuthorityCertificatesFailWithoutExhaustingTheStack)
{
    // Every level is a certificate whose authority key is the next level.
    const RawCertificate raw;
    const Bytes whole = raw.blob();
    const Bytes suffix = sshString(raw.signature);
    // All bytes before the authority key's length field. The blob ends with that 4-byte length,
    // the key and the signature, so with 301 bytes in all, 87 for the signature and 51 for the
    // key, the prefix is 159 bytes.
    const Bytes prefix(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(suffix.size() + 4 + raw.signatureKey.size()));
    const Bytes& innermost = raw.signatureKey;

    constexpr std::size_t depth = 20000;
    // sizes[0] is the length of the plain innermost key, and each later entry is the length of a
    // certificate wrapped around the one before. A level adds 159 + 4 + 87 = 250 bytes: 51, 301,
    // 551 and so on, up to 4,999,801, well within a uint32.
    std::vector<std::uint32_t> sizes = {static_cast<std::uint32_t>(innermost.size())};
    for (std::size_t level = 1; level < depth; ++level) {
        sizes.push_back(sizes.back() + static_cast<std::uint32_t>(prefix.size() + 4 + suffix.size()));
    }
    ByteBuffer nested;
    // Writes from the outside in, so the largest length comes first. The test compares before it
    // decrements, so the unsigned counter runs from 19999 down to 0 and stops without wrapping.
    for (std::size_t level = depth; level-- > 0;) {
        nested.writeBytes(prefix);
        nested.writeInteger<std::uint32_t>(sizes[level]);
    }
    nested.writeBytes(innermost);
    // Closes the levels again with one signature each. They are identical, so their order does not
    // matter.
    for (std::size_t level = 0; level < depth; ++level) nested.writeBytes(suffix);

    // The refusal has to come without descending through all 20000 levels by recursion, which
    // could use up the stack. The lengths are all correct, so the error is the rule on certified
    // authorities and not one about encoding.
    expectCertificateError([&] { readSSHHostKey(nested); }, WireSSHError::ErrorType::invalidCertificate,
                           "Certificate may not be signed by certified key");
    EXPECT_EQ(nested.readerIndex(), 0u);
}
