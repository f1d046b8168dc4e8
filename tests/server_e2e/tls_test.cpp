// The encrypted port against the real headless Server: a TLS client chats
// with a plain one and nothing of theirs is readable on the wire; the
// self-signed certificate is made once, private, and served again after a
// restart, as "--fingerprint" names it; "--tls-only" and certificates given
// on the command line; identities that cannot be used stop the start.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/codec.h"
#include "protocol/commands.h"
#include "tests/support/process.h"
#include "tests/support/wire_client.h"

namespace {

using parlo::testing::Blob;
using parlo::testing::ConnectCommand;
using parlo::testing::ReadFile;
using parlo::testing::RegisterCommand;
using parlo::testing::ScratchDirectory;
using parlo::testing::ServerProcess;
using parlo::testing::WireClient;
using Transport = WireClient::Transport;

std::string ServerPath() {
    return parlo::testing::ProgramPath("PARLO_SERVER", SERVER_PATH);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// "Server --fingerprint" in `directory`, when no server runs there (both
// add to stdout.txt): the line it printed, or "failed".
std::string FingerprintCommand(const std::filesystem::path& directory) {
    ServerProcess run(ServerPath(), directory);
    const int status = run.RunToExit({"--fingerprint"});
    const std::string out = run.Stdout();
    const size_t start = out.find_last_of('\n', out.size() - 2);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
               ? out.substr(start == std::string::npos ? 0 : start + 1)
               : "failed";
}

class EncryptedPort : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server_.StartWithTls()); }

    std::string Log() const { return ReadFile(directory_.Path() / "Log.txt"); }

    ScratchDirectory directory_;
    ServerProcess server_{ServerPath(), directory_.Path()};
};

TEST_F(EncryptedPort, ATlsClientChatsWithAPlainOneAndTheWireShowsNothingOfIt) {
    {
        WireClient registering(server_.TlsPort(), Transport::kTls);
        ASSERT_TRUE(registering.Connected());
        ASSERT_TRUE(registering.Send(RegisterCommand("alice", "s3cret-pw")));
        ASSERT_EQ(registering.Next(), "AddNewUser:OK");
    }
    WireClient bob(server_.Port());
    ASSERT_TRUE(bob.Send(RegisterCommand("bob", "pw")));
    ASSERT_EQ(bob.Next(), "AddNewUser:OK");

    WireClient alice(server_.TlsPort(), Transport::kTls);
    ASSERT_TRUE(alice.Send(ConnectCommand("alice", "s3cret-pw")));
    ASSERT_EQ(alice.Next(), "Login:OK");
    const std::vector<std::string> both{"alice", "bob"};
    const std::string to_bob = parlo::FormatMessage("alice", both, "rendez-vous à midi");
    const std::string to_alice = parlo::FormatMessage("bob", both, "entendu, salle Dupleix");
    ASSERT_TRUE(alice.Send(to_bob));
    EXPECT_EQ(bob.WaitFor("Message:"), to_bob);
    ASSERT_TRUE(bob.Send(to_alice));
    EXPECT_EQ(alice.WaitFor("Message:"), to_alice);
    EXPECT_NE(Log().find(" (127.0.0.1) est accepté (chiffré)"), std::string::npos);

    // Neither the texts nor the compressed forms that travel in plain frames.
    const std::string& wire = alice.Wire();
    ASSERT_GT(wire.size(), 500u);
    for (const std::string& secret :
         {std::string("alice"), std::string("s3cret-pw"), Blob("alice"), Blob("s3cret-pw"),
          std::string("rendez-vous"), std::string("Dupleix"), Blob(to_bob), Blob(to_alice)}) {
        EXPECT_EQ(wire.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(Log().find("empreinte SHA-256 du certificat " + alice.PeerFingerprint()),
              std::string::npos);

    // Evicted by a second login: the notice still arrives before the close.
    WireClient again(server_.TlsPort(), Transport::kTls);
    ASSERT_TRUE(again.Send(ConnectCommand("alice", "s3cret-pw")));
    EXPECT_EQ(alice.WaitFor("Login:"), "Login:Vous êtes connecté ailleurs...");
    EXPECT_TRUE(alice.WaitClosed());
    EXPECT_EQ(again.WaitFor("Login:"), "Login:OK");
}

TEST_F(EncryptedPort, TheCertificateIsMadeOnceKeptPrivateAndServedAgain) {
    const std::filesystem::path pem = directory_.Path() / "ServerTLS.pem";
    struct stat info {};
    ASSERT_EQ(stat(pem.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string fingerprint =
        WireClient(server_.TlsPort(), Transport::kTls).PeerFingerprint();
    ASSERT_EQ(fingerprint.size(), 32u * 3 - 1);
    const std::string content = ReadFile(pem);
    ASSERT_EQ(WEXITSTATUS(server_.StopWith(SIGTERM)), 0);

    EXPECT_EQ(FingerprintCommand(directory_.Path()), fingerprint + "\n");
    ASSERT_TRUE(server_.StartWithTls());
    EXPECT_EQ(WireClient(server_.TlsPort(), Transport::kTls).PeerFingerprint(), fingerprint);
    EXPECT_EQ(ReadFile(pem), content);
    EXPECT_EQ(Count(Log(), "Certificat auto-signé créé"), 1u);

    // Given on the command line, with the plain port closed.
    ASSERT_EQ(WEXITSTATUS(server_.StopWith(SIGTERM)), 0);
    ScratchDirectory other;
    ServerProcess given(ServerPath(), other.Path());
    ASSERT_TRUE(given.StartWithTls({"--tls-only", "--tls-cert", pem, "--tls-key", pem}));
    EXPECT_LT(parlo::testing::ConnectTo(given.Port()), 0);
    WireClient client(given.TlsPort(), Transport::kTls);
    EXPECT_EQ(client.PeerFingerprint(), fingerprint);
    ASSERT_TRUE(client.Send("GetState:nobody"));
    EXPECT_EQ(client.Next(), "nobody:1");
    EXPECT_FALSE(std::filesystem::exists(other.Path() / "ServerTLS.pem"));
}

TEST(EncryptedPortRefusals, AnIdentityThatCannotBeUsedStopsTheStartAndIsKept) {
    ScratchDirectory directory;
    const std::filesystem::path pem = directory.Path() / "ServerTLS.pem";
    {
        std::FILE* file = std::fopen(pem.c_str(), "w");
        std::fputs("-----BEGIN PRIVATE KEY-----\nabimé\n", file);
        std::fclose(file);
    }
    ServerProcess server(ServerPath(), directory.Path());
    EXPECT_FALSE(server.StartWithTls());
    EXPECT_NE(server.Stderr().find("ServerTLS.pem"), std::string::npos) << server.Stderr();
    EXPECT_EQ(ReadFile(pem), "-----BEGIN PRIVATE KEY-----\nabimé\n");
    EXPECT_EQ(FingerprintCommand(directory.Path()), "failed");

    const std::string missing = (directory.Path() / "absent.pem").string();
    EXPECT_EQ(WEXITSTATUS(server.RunToExit({"--headless", "--tls-only", "--tls-port", "1",
                                            "--tls-cert", missing, "--tls-key", missing})),
              1);
    EXPECT_NE(server.Stderr().find("Certificat illisible"), std::string::npos);
    EXPECT_EQ(WEXITSTATUS(server.RunToExit({"--tls-only"})), 2);
    EXPECT_EQ(WEXITSTATUS(server.RunToExit({"--tls-cert", missing})), 2);
}

}  // namespace
