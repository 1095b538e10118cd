// Publishes a release of the program on an update site:
//   publish-update keygen --secret FILE
//       makes a signing key pair, writes the secret key to FILE (owner only, never over an
//       existing file) and prints the public key, the value of update_public_key, last.
//   publish-update publish --exe FILE --password-file FILE --secret FILE --site DIR
//       writes DIR/updates/: poldix_user.dbf (a password-protected zip holding the executable
//       as poldix_user.ex_), poldix_user.dbf.sig (its Ed25519 signature) and poldix_user.ver
//       (the executable's own version as the first line). The version file goes last, so that
//       a client never sees a new version before its package.
// The secret key and the password are read from files and never printed.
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
    const fs::path dbf = dir / "poldix_user.dbf", sig = dir / "poldix_user.dbf.sig", ver = dir / "poldix_user.ver";
    auto tmp = [](const fs::path& p) { return fs::path(p.string() + ".new"); };

    const bool packed = make_package(tmp(dbf), exe, password);
    sodium_memzero(password.data(), password.size());
    std::string package;
    if (!packed || !read_file(tmp(dbf), package)) {
        sodium_memzero(sk, sizeof sk);
        return fail("cannot write the package in " + dir.string());
    }
    unsigned char s[crypto_sign_BYTES];
    crypto_sign_detached(s, nullptr, reinterpret_cast<const unsigned char*>(package.data()), package.size(), sk);
    sodium_memzero(sk, sizeof sk);
    if (!write_file(tmp(sig), std::string(reinterpret_cast<const char*>(s), sizeof s))
        || !write_file(tmp(ver), version + "\r\n"))
        return fail("cannot write into " + dir.string());
    for (const fs::path& p : {dbf, sig, ver}) {
        fs::rename(tmp(p), p, ec);
        if (ec)
            return fail("cannot write " + p.string());
    }
    std::printf("published version %s in %s\n", version.c_str(), dir.string().c_str());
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
