/*
 * Checks key parsing and signature verification against files made by the minisign tool itself, so
 * the format is tested as the tool writes it. The fixture creates two key pairs and a small file
 * in a temporary folder, and its helpers sign that file and wrap the results in base64 as the
 * parser expects. The refusal tests then spoil one thing at a time and compare the error text,
 * which shows at which step the check stopped.
 */
#include "shell/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kavrel::minisign {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the bytes are written before
    // the tool reads the file.
    std::ofstream(path, std::ios::binary) << text;
}

std::string base64(const std::string& bytes) {
    // The length macro counts the terminating zero: three bytes need 5 characters here, and 4 are
    // left once it is dropped.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating zero
    return text;
}

void run(const std::string& command) {
    // ASSERT returns from this helper alone. The test is marked as failed, but its caller carries
    // on with the next statement.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Two key pairs made by Debian's minisign tool, and a file to sign.
class MinisignTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kavrel-minisign-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        // -W creates the keys without a password, so the tool does not stop to ask for one.
        for (const char* name : {"release", "other"})
            run(std::string(KAVREL_MINISIGN) + " -G -W -p " + path(name) + ".pub -s " + path(name) + ".key");
        writeFile(m_folder / "bundle.tar.gz", "the bytes of a release\n");
    }

    void TearDown() override { fs::remove_all(m_folder); }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    // The base64 text of a minisign signature file of bundle.tar.gz.
    std::string sign(const std::string& keyName, const std::string& flags = "") {
        // Each call writes the same bundle.minisig, so a test that reads the file afterwards gets
        // the latest signature. The text after -t becomes the trusted comment.
        run(std::string(KAVREL_MINISIGN) + " -S " + flags + " -s " + path(keyName) + ".key -m " + path("bundle.tar.gz")
            + " -x " + path("bundle.minisig") + " -t 'Kavrel 0.3.0'");
        return base64(readFile(m_folder / "bundle.minisig"));
    }

    PublicKey key(const std::string& name) {
        auto parsed = parsePublicKey(base64(readFile(m_folder / (name + ".pub"))));
        // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
        return parsed ? *parsed : PublicKey{};
    }

    std::string data() const { return readFile(m_folder / "bundle.tar.gz"); }

    fs::path m_folder;
};

TEST_F(MinisignTest, VerifiesPrehashedAndLegacySignaturesOfTheTool) {
    // Without flags the tool signs a digest of the file; -l asks for the legacy format, which
    // signs the bytes themselves.
    for (const char* flags : {"", "-l"}) {
        auto verified = verify(key("release"), data(), sign("release", flags));
        ASSERT_TRUE(verified) << "flags '" << flags << "': " << verified.error().message;
        // The trusted comment comes back only from a verified signature.
        EXPECT_EQ(*verified, "Kavrel 0.3.0") << flags;
    }
}

TEST_F(MinisignTest, RefusesAChangedFileInBothFormats) {
    for (const char* flags : {"", "-l"}) {
        auto signature = sign("release", flags);
        // The signature file is intact and names the right key, so the check gets as far as the
        // data and fails there.
        auto verified = verify(key("release"), data() + "x", signature);
        ASSERT_FALSE(verified) << flags;
        EXPECT_EQ(verified.error().message, "Die Signatur passt nicht zur Datei");
    }
}

TEST_F(MinisignTest, RefusesASignatureByAnotherKey) {
    // The two pairs have different key ids, so this stops before any signature is computed.
    auto verified = verify(key("release"), data(), sign("other"));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message, "Signatur mit einem anderen Schlüssel");
}

TEST_F(MinisignTest, RefusesAChangedTrustedComment) {
    sign("release");
    auto file = readFile(m_folder / "bundle.minisig");
    auto at = file.find("Kavrel 0.3.0");
    ASSERT_NE(at, std::string::npos);
    // The replacement is also 12 characters long and leaves the signature over the data valid, so
    // just the global signature can notice it.
    file.replace(at, 12, "Kavrel 9.9.9");
    auto verified = verify(key("release"), data(), base64(file));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message, "Der vertrauenswürdige Kommentar der Signatur ist verfälscht");
}

TEST_F(MinisignTest, RefusesTextsThatAreNoSignatureFile) {
    struct Case {
        std::string signature;
        const char* message;
    };
    auto good = readFile(m_folder / "bundle.tar.gz");
    sign("release");
    auto file = readFile(m_folder / "bundle.minisig");
    // Starting at size - 2 steps over the final line break, so rfind finds the end of the third
    // line: "a\nb\nc\nd\n" becomes "a\nb\nc\n".
    auto withoutGlobal = file.substr(0, file.rfind('\n', file.size() - 2) + 1);
    // The first two fail at the outer base64. The third has four lines, but its signature line
    // decodes to 2 bytes instead of 74; the last two have too few lines.
    const Case cases[] = {
        {"not base64 at all!", "Die Signatur ist kein gültiges Base64"},
        {"", "Die Signatur ist kein gültiges Base64"},
        {base64("untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n"), "Die Signatur ist fehlerhaft"},
        {base64(withoutGlobal), "Die Signatur ist fehlerhaft"},
        {base64("just some text"), "Die Signatur ist fehlerhaft"},
    };
    for (const auto& entry : cases) {
        auto verified = verify(key("release"), good, entry.signature);
        ASSERT_FALSE(verified) << entry.signature;
        EXPECT_EQ(verified.error().message, entry.message) << entry.signature;
    }
}

TEST_F(MinisignTest, ReadsTheKeyFileAndTheBareKeyLineAlike) {
    auto file = readFile(m_folder / "release.pub");
    // Keeps the line break after the key, which the parser has to trim.
    auto keyLine = file.substr(file.find('\n') + 1);
    auto fromFile = parsePublicKey(base64(file));
    auto fromLine = parsePublicKey(keyLine);
    ASSERT_TRUE(fromFile);
    ASSERT_TRUE(fromLine);
    EXPECT_EQ(fromFile->keyId, fromLine->keyId);
    EXPECT_EQ(fromFile->key, fromLine->key);
    // Equal fields could both be wrong, so the key must also verify a real signature.
    EXPECT_TRUE(verify(*fromLine, data(), sign("release")));
}

TEST(MinisignKey, RefusesMalformedKeys) {
    struct Case {
        std::string text;
        const char* message;
    };
    // "RWQ=" is valid base64 but holds just the two tag bytes. The 56 letters decode to 42 bytes,
    // the right length, yet their file lacks the untrusted comment line.
    const Case cases[] = {
        {"%%%", "Der öffentliche Schlüssel ist kein gültiges Base64"},
        {"", "Der öffentliche Schlüssel ist kein gültiges Base64"},
        {base64("untrusted comment: key\nRWQ=\n"), "Der öffentliche Schlüssel ist fehlerhaft"},
        {base64("no comment\n" + std::string(56, 'A') + "\n"), "Der öffentliche Schlüssel ist fehlerhaft"},
        // 42 bytes, but tagged as a signature algorithm rather than "Ed".
        {base64("XX" + std::string(40, 'k')), "Der öffentliche Schlüssel ist fehlerhaft"},
    };
    for (const auto& entry : cases) {
        auto parsed = parsePublicKey(entry.text);
        ASSERT_FALSE(parsed) << entry.text;
        EXPECT_EQ(parsed.error().message, entry.message) << entry.text;
    }
}

} // namespace
} // namespace kavrel::minisign
