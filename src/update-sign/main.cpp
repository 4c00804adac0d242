// update-sign: the release side of self-update.
//
//   update-sign keygen SECRET-KEY-FILE
//       Makes a key pair; writes the secret key to a new file (mode 0600) and
//       prints the public key, the value of DazuriraViduvaDer for the build.
//   update-sign public-key SECRET-KEY-FILE
//       Prints the public key of a secret key file.
//   update-sign sign SECRET-KEY-FILE ARCHIVE
//       Prints the archive's signature.
//   update-sign feed SECRET-KEY-FILE ARCHIVE VERSION URL [NOTES-FILE]
//       Prints the update feed offering ARCHIVE as VERSION at URL (relative
//       to the feed's own address, or absolute), signed.
//
// The secret key is read from a file, never from the command line, where
// other users could read it.
#include "base/Bytes.h"
#include "base/Json.h"
#include "update/AppVersion.h"
#include "update/UpdatePackage.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* usage =
    "usage: update-sign keygen SECRET-KEY-FILE\n"
    "       update-sign public-key SECRET-KEY-FILE\n"
    "       update-sign sign SECRET-KEY-FILE ARCHIVE\n"
    "       update-sign feed SECRET-KEY-FILE ARCHIVE VERSION URL [NOTES-FILE]\n";

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Bytes readSecretKey(const std::string& path) {
  std::string text = readWhole(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  auto key = Base64::decode(text);
  if (!key || key->size() != crypto_sign_SECRETKEYBYTES) throw std::runtime_error(path + " holds no secret key");
  return *key;
}

std::string publicKeyOf(const Bytes& secret) {
  Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_ed25519_sk_to_pk(publicKey.data(), secret.data());
  return Base64::encode(publicKey);
}

int keygen(const std::string& path) {
  Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
  Bytes secret(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(publicKey.data(), secret.data());
  const std::string text = Base64::encode(secret) + "\n";
  // A new file only: an existing key is never overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path + " (it must not exist yet)");
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  written = ::close(fd) == 0 && written;
  sodium_memzero(secret.data(), secret.size());
  if (!written) throw std::runtime_error("cannot write " + path);
  std::cout << Base64::encode(publicKey) << "\n";
  return 0;
}

std::string signatureOf(const Bytes& secret, const std::string& archive) {
  Bytes signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(archive.data()),
                       archive.size(), secret.data());
  return Base64::encode(signature);
}

int feed(const std::vector<std::string>& args) {
  const Bytes secret = readSecretKey(args[0]);
  const std::string archive = readWhole(args[1]);
  const std::string& version = args[2];
  if (!AppVersion::parse(version)) throw UsageError("not a version: " + version);
  const std::string signature = signatureOf(secret, archive);
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
  if (!UpdatePackage::isSigned(bytes, signature, publicKeyOf(secret))) throw std::runtime_error("signing failed");
  Json::Value document = {{"version", version}, {"url", args[3]}, {"signature", signature}};
  if (args.size() > 4) document["notes"] = readWhole(args[4]);
  std::cout << Json::write(document, Json::Layout::pretty) << "\n";
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command");
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "keygen" && rest.size() == 1) return keygen(rest[0]);
  if (command == "public-key" && rest.size() == 1) {
    std::cout << publicKeyOf(readSecretKey(rest[0])) << "\n";
    return 0;
  }
  if (command == "sign" && rest.size() == 2) {
    std::cout << signatureOf(readSecretKey(rest[0]), readWhole(rest[1])) << "\n";
    return 0;
  }
  if (command == "feed" && (rest.size() == 4 || rest.size() == 5)) return feed(rest);
  throw UsageError("unknown command or wrong arguments");
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) {
    std::cerr << "update-sign: libsodium failed to start\n";
    return 1;
  }
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "update-sign: " << error.what() << "\n" << usage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "update-sign: " << error.what() << "\n";
    return 1;
  }
}
