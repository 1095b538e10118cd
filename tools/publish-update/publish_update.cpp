// Publishes a release of the program on an update site:
//   publish-update keygen --secret FILE
//       makes a signing key pair, writes the secret key to FILE (owner only, never over an
//       existing file) and prints the public key, the value of update_public_key, last.
//   publish-update publish --exe FILE --password-file FILE --secret FILE --site DIR
//       writes DIR/updates/: poldix_user.dbf (a password-protected zip holding the executable
//       as poldix_user.ex_), poldix_user.ver (the executable's own version as the first line,
//       then the publication number and the package's size and SHA-256), poldix_user.ver.sig
//       (the version file's Ed25519 signature) and poldix_user.dbf.sig (the package's own
//       signature, which installations of earlier releases check). The version file goes
//       last, so that a client never sees a new version before its package.
// Every publication under a key gets a number one higher than the last: the counter is kept
// beside the secret key, in FILE.publication. The site's version file counts only when this
// key signed it (a lost counter then goes on from the site's number); an unsigned or foreign
// one is anybody's word and is passed over. Installations refuse a number lower than the one
// they installed, so an older release replayed by someone else is refused, while publishing an
// older build again is a new publication and installs.
// The secret key and the password are read from files and never printed.
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sodium.h>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/platform/platform.h"
#include "core/update_release.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "publish-update: %s\n", message.c_str());
    return 1;
}

int usage()
{
    std::fputs("usage: publish-update keygen --secret FILE\n"
               "       publish-update publish --exe FILE --password-file FILE --secret FILE --site DIR\n",
               stderr);
    return 2;
}

bool read_file(const fs::path& p, std::string& data)
{
    std::ifstream f(p, std::ios::binary);
    if (!f)
        return false;
    data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

bool write_file(const fs::path& p, const std::string& data)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
    f.close();
    return !f.fail();
}

// Written under a temporary name and renamed, so that a reader sees the old file or the new.
bool replace_file(const fs::path& p, const std::string& data)
{
    const fs::path tmp = p.string() + ".new";
    std::error_code ec;
    if (!write_file(tmp, data))
        return false;
    fs::rename(tmp, p, ec);
    return !ec;
}

// The number the counter file holds; 0 when there is no file. False when the file is there
// but does not hold a number (a counter that cannot be read must not start again from 1).
bool read_counter(const fs::path& p, std::uint64_t& n)
{
    n = 0;
    std::error_code ec;
    if (!fs::exists(p, ec))
        return true;
    std::string text;
    if (!read_file(p, text))
        return false;
    const auto v = px::release::parse_number(text);
    if (!v)
        return false;
    n = *v;
    return true;
}

// The publication of the site's version file when this key signed it; 0 otherwise (no file,
// no signature, another key's, or changed since). Says on standard error why a file that is
// there does not count.
std::uint64_t signed_site_publication(const fs::path& ver, const fs::path& sig, const unsigned char* sk)
{
    std::error_code ec;
    if (!fs::exists(ver, ec))
        return 0;
    std::string text, signature;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(pk, sk);
    const bool isSigned = read_file(ver, text) && text.size() <= px::release::kMaxVersionFile && read_file(sig, signature)
        && signature.size() == crypto_sign_BYTES
        && crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), text.size(), pk)
            == 0;
    const auto r = isSigned ? px::release::parse(text) : std::nullopt;
    if (!r) {
        std::fprintf(stderr, "publish-update: %s is not signed by this key: its publication number is not used\n",
                     ver.string().c_str());
        return 0;
    }
    return r->publication;
}

std::string sha256_hex(const std::string& data)
{
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char hex[2 * sizeof d + 1];
    sodium_bin2hex(hex, sizeof hex, d, sizeof d);
    return hex;
}

std::string signature(const std::string& data, const unsigned char* sk)
{
    unsigned char s[crypto_sign_BYTES];
    crypto_sign_detached(s, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    return std::string(reinterpret_cast<const char*>(s), sizeof s);
}

// The first line of a file, without its end-of-line characters.
std::string first_line(const std::string& text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

// A new file readable by its owner only; false when it exists already or cannot be made.
bool write_private_new(const std::string& path, const std::string& data)
{
#ifdef _WIN32
    if (fs::exists(path))
        return false;
    return write_file(path, data);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
    return ::close(fd) == 0 && ok;
#endif
}

int keygen(const std::string& secretFile)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::string hex(2 * sizeof sk + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), sk, sizeof sk);
    sodium_memzero(sk, sizeof sk);
    hex.pop_back();
    const bool ok = write_private_new(secretFile, hex + "\n");
    sodium_memzero(hex.data(), hex.size());
    if (!ok)
        return fail("cannot create " + secretFile + " (it must not exist yet)");
    char pkHex[2 * sizeof pk + 1];
    sodium_bin2hex(pkHex, sizeof pkHex, pk, sizeof pk);
    std::printf("secret key written to %s (keep it private)\nupdate_public_key:\n%s\n", secretFile.c_str(), pkHex);
    return 0;
}

// The zip with one entry, encrypted with AES-256 under the password.
bool make_package(const fs::path& out, const std::string& exe, const std::string& password)
{
    archive* a = archive_write_new();
    bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK
        && archive_write_set_options(a, "zip:encryption=aes256") == ARCHIVE_OK
        && archive_write_set_passphrase(a, password.c_str()) == ARCHIVE_OK
        && archive_write_open_filename(a, out.string().c_str()) == ARCHIVE_OK;
    if (ok) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, "poldix_user.ex_");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0755);
        archive_entry_set_size(e, la_int64_t(exe.size()));
        ok = archive_write_header(a, e) == ARCHIVE_OK
            && archive_write_data(a, exe.data(), exe.size()) == la_ssize_t(exe.size());
        archive_entry_free(e);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

int publish(const std::map<std::string, std::string>& opt)
{
    const std::string exePath = opt.at("--exe");
    const std::string version = px::platform::read_file_version(exePath);
    if (version.empty())
        return fail(exePath + " carries no version: refusing to publish it");
    std::string exe, password, secretHex;
    if (!read_file(exePath, exe))
        return fail("cannot read " + exePath);
    if (!read_file(opt.at("--password-file"), password))
        return fail("cannot read the password file");
    password = first_line(password);
    if (password.empty())
        return fail("the password file is empty");
    if (!read_file(opt.at("--secret"), secretHex))
        return fail("cannot read the secret key file");
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    size_t skLen = 0;
    const std::string keyText = first_line(secretHex);
    const bool keyOk = sodium_hex2bin(sk, sizeof sk, keyText.data(), keyText.size(), nullptr, &skLen, nullptr) == 0
        && skLen == sizeof sk;
    sodium_memzero(secretHex.data(), secretHex.size());
    if (!keyOk)
        return fail("the secret key file does not hold a secret key made by 'publish-update keygen'");

    const fs::path dir = fs::path(opt.at("--site")) / "updates";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path dbf = dir / "poldix_user.dbf", dbfSig = dir / "poldix_user.dbf.sig", ver = dir / "poldix_user.ver",
                   verSig = dir / "poldix_user.ver.sig";
    const fs::path counter = opt.at("--secret") + ".publication";
    std::uint64_t last = 0;
    if (!read_counter(counter, last)) {
        sodium_memzero(sk, sizeof sk);
        return fail("the publication counter " + counter.string() + " does not hold a number");
    }
    const std::uint64_t onSite = signed_site_publication(ver, verSig, sk);
    // Numbers grow by one: a counter or a signed site far ahead of the other, or near the end
    // of the count, has been damaged or written by hand, and going on would only spoil more.
    if (last > 0 && onSite > last && onSite - last > px::release::kMaxPublicationJump) {
        sodium_memzero(sk, sizeof sk);
        return fail("the site's version file, signed by this key, has publication " + std::to_string(onSite)
                    + " while the counter " + counter.string() + " is at " + std::to_string(last)
                    + ": more than " + std::to_string(px::release::kMaxPublicationJump)
                    + " publications apart; check which is right and write that number into the counter");
    }
    const std::uint64_t highest = std::max(last, onSite);
    if (highest >= px::release::kMaxPublication) {
        sodium_memzero(sk, sizeof sk);
        return fail("the last publication number is " + std::to_string(highest) + " (" + (highest == last ? counter.string() : ver.string())
                    + "), past any real count of publications (" + std::to_string(px::release::kMaxPublication)
                    + "): that file is damaged; write the true last number into the counter");
    }
    px::release::Release r;
    r.version = version;
    r.publication = highest + 1;
    // The counter moves first: a publication that fails afterwards leaves a gap, never a
    // number used twice.
    if (!replace_file(counter, std::to_string(r.publication) + "\n")) {
        sodium_memzero(sk, sizeof sk);
        return fail("cannot write the publication counter " + counter.string());
    }

    const fs::path tmpDbf = dbf.string() + ".new";
    const bool packed = make_package(tmpDbf, exe, password);
    sodium_memzero(password.data(), password.size());
    std::string package;
    if (!packed || !read_file(tmpDbf, package)) {
        sodium_memzero(sk, sizeof sk);
        fs::remove(tmpDbf, ec);
        return fail("cannot write the package in " + dir.string());
    }
    r.package_size = package.size();
    r.package_sha256 = sha256_hex(package);
    const std::string verText = px::release::text(r);
    const std::string packageSig = signature(package, sk), verTextSig = signature(verText, sk);
    sodium_memzero(sk, sizeof sk);
    if (!px::release::parse(verText) || package.size() > px::release::kMaxPackageSize) {
        fs::remove(tmpDbf, ec);
        return fail("the executable is too large or its version cannot be published");
    }
    fs::rename(tmpDbf, dbf, ec);
    if (ec || !replace_file(dbfSig, packageSig) || !replace_file(verSig, verTextSig) || !replace_file(ver, verText))
        return fail("cannot write into " + dir.string());
    std::printf("published version %s as publication %llu in %s\n", version.c_str(),
                static_cast<unsigned long long>(r.publication), dir.string().c_str());
    return 0;
}

}   // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return fail("libsodium cannot start");
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    std::map<std::string, std::string> opt;
    for (int i = 2; i + 1 < argc; i += 2)
        opt[argv[i]] = argv[i + 1];
    if (argc % 2 != 0)
        return usage();
    if (command == "keygen" && opt.size() == 1 && opt.count("--secret"))
        return keygen(opt["--secret"]);
    if (command == "publish" && opt.size() == 4 && opt.count("--exe") && opt.count("--password-file")
        && opt.count("--secret") && opt.count("--site"))
        return publish(opt);
    return usage();
}
