// The updater of the real program, driven through the main page's bridge,
// against a loopback HTTPS server (a certificate authority made for the
// run) that offers packages signed with the minisign tool.
#include "e2e_support.h"
#include "https_server/loopback_https.h"

#include <gtest/gtest.h>

#include <thread>

namespace e2e {
namespace {

const char* kProgramName = "vm_e2e_host";
const std::string kPackage = "vessa-marinet-0.2.0-linux-x86_64.tar.gz";
const std::string kOldPackage = "vessa-marinet-0.1.8-linux-x86_64.tar.gz";

using vm::test::base64;
using vm::test::run_tool;

// What a folder holds, name by name with the bytes, to see it unchanged.
std::map<std::string, std::string> contents_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? read_file(e.path()) : "<folder>";
    }
    return out;
}

// The test's certificate authority, server, keys and packages.
class Updates : public ::testing::Test {
protected:
    void SetUp() override {
        www = box.root.path() / "www";
        keys = box.root.path() / "keys";
        app = box.root.path() / "app";
        for (const fs::path& p : {www, keys, app, www / "flipped"}) fs::create_directories(p);
        tls = vm::test::make_loopback_certificates(box.root.path() / "tls");

        // The release key and a key of someone else.
        const std::string k = keys.string();
        run_tool("minisign -G -W -p " + k + "/release.pub -s " + k + "/release.key");
        run_tool("minisign -G -W -p " + k + "/other.pub -s " + k + "/other.key");
        pubkey = base64(read_file(keys / "release.pub"));

        // The program as a user has it: its own folder.
        fs::copy_file(VM_E2E_HOST, app / kProgramName);
        fs::permissions(app / kProgramName, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

        // The new version: a program that notes it was started, and a version file.
        make_package("0.2.0", www / kPackage);
        make_package("0.1.8", www / kOldPackage);
        std::string flipped = read_file(www / kPackage);
        flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
        write_file(www / "flipped" / kPackage, flipped);
        write_file(www / "notes.txt", "release notes");
        sign(www / kPackage, "release", "file:" + kPackage + "\tversion:0.2.0", www / "good.minisig");
        sign(www / kPackage, "other", "file:" + kPackage + "\tversion:0.2.0", www / "other-key.minisig");
        sign(www / "notes.txt", "release", "file:notes.txt\tversion:0.2.0", www / "notes.minisig");
        sign(www / kOldPackage, "release", "file:" + kOldPackage + "\tversion:0.1.8", www / "old.minisig");
        for (const char* f : {"flipped/", ""}) {
            const fs::path file = www / (std::string(f) + kPackage);
            serve(std::string(f) + kPackage, read_file(file), "application/gzip");
        }
        serve(kOldPackage, read_file(www / kOldPackage), "application/gzip");

        server_port = free_port();
        server.emplace(std::vector<std::string>{"/usr/bin/openssl", "s_server", "-HTTP", "-quiet", "-accept",
                                                "127.0.0.1:" + std::to_string(server_port), "-cert",
                                                tls.server_pem.string(), "-key", tls.server_key.string()},
                       Env{}, www / "served", box.root.path() / "server.out", box.root.path() / "server.err");
    }

    void make_package(const std::string& version, const fs::path& out) {
        const fs::path dir = box.root.path() / ("pkg-" + version);
        write_file(dir / kProgramName, "#!/bin/sh\necho \"" + version + " $*\" > \"$VM_E2E_RESTART_MARKER\"\n");
        fs::permissions(dir / kProgramName, fs::perms::owner_all);
        write_file(dir / "VERSION", version + "\n");
        run_tool("tar -czf " + out.string() + " -C " + dir.string() + " .");
    }

    void sign(const fs::path& file, const std::string& key, const std::string& trusted, const fs::path& out) {
        run_tool("minisign -S -s " + (keys / (key + ".key")).string() + " -m " + file.string() + " -x " + out.string() +
                 " -t '" + trusted + "'");
    }

    // s_server answers a path with the file of that name, which holds the whole reply.
    void serve(const std::string& path, const std::string& body, const std::string& type) {
        write_file(www / "served" / path, "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(server_port) + "/" + path;
    }

    void offer(const std::string& version, const std::string& package_path, const fs::path& signature) {
        const json manifest{{"version", version},
                            {"notes", "<b>Faster</b> HUD"},
                            {"pub_date", "2026-12-15T09:00:00Z"},
                            {"platforms",
                             {{"linux-x86_64",
                               {{"url", url(package_path)}, {"signature", base64(read_file(signature))}}}}}};
        serve("latest.json", manifest.dump(), "application/json");
    }

    ProgramRun start(const std::string& manifest_url, const std::string& limit_ms = "5000") {
        return start_program(box, x, (app / kProgramName).string(),
                             {{"VM_E2E_UPDATE_MANIFEST_URL", manifest_url},
                              {"VM_E2E_UPDATE_PUBKEY", pubkey},
                              {"VM_E2E_UPDATE_CA_FILE", tls.ca_pem.string()},
                              {"VM_E2E_UPDATE_LIMIT_MS", limit_ms},
                              {"VM_E2E_RESTART_MARKER", (box.root.path() / "restarted").string()},
                              {"VM_E2E_WINDOWS", "hud_1=/hud/@100,100,300,200"}});
    }

    Xvfb x;
    Sandbox box;
    vm::test::LoopbackCertificates tls;
    fs::path www, keys, app;
    std::string pubkey;
    int server_port = 0;
    std::optional<Child> server;
};

TEST_F(Updates, RefusesWhatTheKeyDoesNotVouchForAndInstallsWhatItDoes) {
    ProgramRun run = start(url("latest.json"));
    Cdp main = page(run.devtools_port, "app://localhost/", &run);
    const auto before = contents_of(app);

    // Equal and older versions are no update.
    for (const char* version : {"0.1.9", "0.1.8"}) {
        offer(version, kPackage, www / "good.minisig");
        const json checked = invoke(main, "plugin:updater|check");
        EXPECT_EQ(checked, (json{{"ok", true}, {"value", nullptr}})) << version;
    }
    const json no_offer = invoke(main, "plugin:updater|download_and_install", {{"version", "0.2.0"}});
    EXPECT_EQ(no_offer["value"], "No update to install; check for updates first");

    struct Refusal {
        const char* name;
        std::string package_path;
        fs::path signature;
        std::string reason;
    };
    const Refusal refusals[] = {
        {"a flipped byte", "flipped/" + kPackage, www / "good.minisig", "The update package's signature is not valid"},
        {"another key id", kPackage, www / "other-key.minisig", "The update package is signed with another key"},
        {"another file's signature", kPackage, www / "notes.minisig",
         "The update package's signature names another file (notes.txt, not " + kPackage + ")"},
        {"an older package under a newer version", kOldPackage, www / "old.minisig",
         "The update package's signature names version 0.1.8, not 0.2.0"},
    };
    for (const Refusal& r : refusals) {
        offer("0.2.0", r.package_path, r.signature);
        const json checked = invoke(main, "plugin:updater|check");
        ASSERT_EQ(checked["ok"], true) << r.name << checked;
        EXPECT_EQ(checked["value"]["version"], "0.2.0") << r.name;
        EXPECT_EQ(checked["value"]["currentVersion"], "0.1.9") << r.name;
        EXPECT_EQ(checked["value"]["notes"], "<b>Faster</b> HUD") << r.name;
        const json installed = invoke(main, "plugin:updater|download_and_install", {{"version", "0.2.0"}});
        EXPECT_EQ(installed, (json{{"ok", false}, {"value", r.reason}})) << r.name;
        EXPECT_EQ(contents_of(app), before) << r.name;
        EXPECT_FALSE(fs::exists(box.root.path() / ".app.update")) << r.name;
        EXPECT_FALSE(fs::exists(box.root.path() / "app.old")) << r.name;
        EXPECT_TRUE(run.child->running()) << r.name;
    }
    EXPECT_FALSE(fs::exists(box.root.path() / "restarted"));

    // The good package: progress to the calling window only, then the
    // swap, then the restart starts the new program.
    offer("0.2.0", kPackage, www / "good.minisig");
    ASSERT_EQ(invoke(main, "plugin:updater|check")["value"]["version"], "0.2.0");
    Cdp hud = page(run.devtools_port, "app://localhost/hud", &run);
    // Both listen: the progress goes to the window that asked only.
    listen_to(main, {"updater-download"});
    listen_to(hud, {"updater-download"});
    const std::size_t events_before = events_named(main, "updater-download").size();
    const json installed = invoke(main, "plugin:updater|download_and_install", {{"version", "0.2.0"}});
    ASSERT_EQ(installed, (json{{"ok", true}, {"value", nullptr}}));
    json progress;
    ASSERT_TRUE(eventually([&] {
        progress = events_named(main, "updater-download");
        return !progress.empty() && progress.back() == json{{"event", "Finished"}};
    }, 5s)) << progress;
    ASSERT_GE(progress.size(), events_before + 3);
    const std::size_t size = read_file(www / kPackage).size();
    const json& started = progress[events_before];
    EXPECT_EQ(started, (json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
    std::size_t received = 0;
    for (std::size_t i = events_before + 1; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i]["event"], "Progress");
        received += progress[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, size);
    EXPECT_TRUE(events_named(hud, "updater-download").empty());

    EXPECT_EQ(read_file(app / "VERSION"), "0.2.0\n");
    EXPECT_EQ(contents_of(box.root.path() / "app.old"), before);
    EXPECT_FALSE(fs::exists(box.root.path() / ".app.update"));

    try {
        main.evaluate("(async () => { (await window.__vm).invoke('plugin:process|restart', {}); return 1; })()");
    } catch (const std::runtime_error&) {
        // the program may end before the answer is sent
    }
    auto exit = run.child->wait_for_exit(15s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 0);
    EXPECT_TRUE(eventually([&] { return fs::exists(box.root.path() / "restarted"); }, 10s));
    EXPECT_EQ(read_file(box.root.path() / "restarted"), "0.2.0 \n");
}

// The offer the shell keeps follows the last check that got an answer: one
// that finds no update drops it, so the earlier version cannot be installed;
// one that fails keeps it.
TEST_F(Updates, ACheckThatFindsNoUpdateDropsTheOfferAFailedOneKeepsIt) {
    ProgramRun run = start(url("latest.json"));
    Cdp main = page(run.devtools_port, "app://localhost/", &run);
    const auto before = contents_of(app);
    // A package the key does not vouch for: installing the kept offer is
    // refused for its signature, not for want of an offer, and changes nothing.
    offer("0.2.0", "flipped/" + kPackage, www / "good.minisig");
    ASSERT_EQ(invoke(main, "plugin:updater|check")["value"]["version"], "0.2.0");

    serve("latest.json", "{ not a manifest", "application/json");
    const json failed = invoke(main, "plugin:updater|check");
    ASSERT_EQ(failed["ok"], false) << failed;
    EXPECT_EQ(invoke(main, "plugin:updater|download_and_install", {{"version", "0.2.0"}}),
              (json{{"ok", false}, {"value", "The update package's signature is not valid"}}));

    offer("0.1.9", kPackage, www / "good.minisig");
    EXPECT_EQ(invoke(main, "plugin:updater|check"), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(invoke(main, "plugin:updater|download_and_install", {{"version", "0.2.0"}}),
              (json{{"ok", false}, {"value", "No update to install; check for updates first"}}));
    EXPECT_EQ(contents_of(app), before);
    EXPECT_TRUE(run.child->running());
}

TEST_F(Updates, ASilentServerFailsTheCheckWithinTheLimit) {
    // A port that takes connections and never says a word.
    const vm::test::LoopbackListener silent(8);
    ProgramRun run = start("https://127.0.0.1:" + std::to_string(silent.port()) + "/updates/latest.json", "2000");
    Cdp main = page(run.devtools_port, "app://localhost/", &run);
    const auto began = std::chrono::steady_clock::now();
    const json checked = invoke(main, "plugin:updater|check");
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(checked["ok"], false) << checked;
    EXPECT_TRUE(checked["value"].get<std::string>().starts_with("Failed to fetch the update manifest: Timeout was reached"))
        << checked;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 6s);
    EXPECT_TRUE(run.child->running());
}

TEST_F(Updates, AServerWithoutTheTestAuthorityIsNotTrusted) {
    offer("0.2.0", kPackage, www / "good.minisig");
    ProgramRun run = start_program(box, x, (app / kProgramName).string(),
                                   {{"VM_E2E_UPDATE_MANIFEST_URL", url("latest.json")}, {"VM_E2E_UPDATE_PUBKEY", pubkey}});
    Cdp main = page(run.devtools_port, "app://localhost/", &run);
    const json checked = invoke(main, "plugin:updater|check");
    EXPECT_EQ(checked["ok"], false) << checked;
    EXPECT_TRUE(checked["value"].get<std::string>().starts_with("Failed to fetch the update manifest: ")) << checked;
}

}  // namespace
}  // namespace e2e
