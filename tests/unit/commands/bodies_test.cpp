// The bodies of other folders, reached through the dispatcher: what the
// pages see of them.
#include "commands/dispatcher.h"

#include "app/fake_app_handle.h"

#include "data/connection.h"
#include "data/migrations.h"
#include "hands/hand_generator.h"
#include "hands/unreadable_file.h"
#include "ocr/image_files.h"
#include "ocr/ocr_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

namespace vm {
namespace {

using Json = nlohmann::ordered_json;

struct Reply {
    bool ok = false;
    Json value;
    std::string error;
    std::thread::id thread;
};

Reply call(CommandDispatcher& d, const std::string& name, Json args) {
    std::promise<Reply> p;
    auto f = p.get_future();
    d.dispatch(CommandCall{name, std::move(args), "main"}, [&p](Result<Json> r) {
        Reply out;
        out.ok = r.ok();
        if (r.ok()) {
            out.value = std::move(r).value();
        } else {
            out.error = r.error();
        }
        out.thread = std::this_thread::get_id();
        p.set_value(std::move(out));
    });
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << name << ": no reply";
        return {};
    }
    return f.get();
}

// Answers every amount with a fixed text and keeps the image it was given.
class FixedOcr : public OcrEngine {
public:
    Result<std::string> recognize_text_in_region(CapturedFrame, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return unused();
    }
    Result<std::string> recognize_amount_in_region_keep_whitelist(CapturedFrame, uint32_t, uint32_t, uint32_t,
                                                                  uint32_t) override {
        return unused();
    }
    Result<std::string> recognize_amount_keep_whitelist(CapturedFrame) override { return unused(); }
    Result<std::string> recognize_amount_in_region(CapturedFrame, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return unused();
    }
    Result<std::string> recognize_amount(CapturedFrame) override { return unused(); }
    Result<std::string> recognize_amount_debug(CapturedFrame image) override {
        width = image.width;
        height = image.height;
        return std::string("$12.50");
    }
    uint32_t width = 0, height = 0;

private:
    static Result<std::string> unused() { return Result<std::string>::failure("not used here"); }
};

class Bodies : public ::testing::Test {
protected:
    void SetUp() override {
        auto conn = establish_connection(app.data_dir());
        ASSERT_TRUE(conn.ok()) << conn.error();
        auto migrated = run_migrations(*conn);
        ASSERT_TRUE(migrated.ok()) << migrated.error();
    }
    test::FakeAppHandle app;
    CommandDispatcher dispatcher{app};
};

TEST_F(Bodies, ImportThenHistory) {
    const auto folder = app.data_dir() / "hands";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.txt", std::ios::binary) << test::generate_hand_history(3, 1);
    std::ofstream(folder / "b.txt", std::ios::binary) << test::generate_hand_history(4, 2);

    Reply imported = call(dispatcher, "run_import", Json{{"paths", Json::array({folder.string()})}});
    ASSERT_TRUE(imported.ok) << imported.error;
    EXPECT_TRUE(imported.value.is_null());
    EXPECT_NE(imported.thread, app.main_thread()) << "the import runs on a worker";

    {
        std::lock_guard lock(app.sink.mutex);
        int progress = 0;
        for (const auto& [name, payload] : app.sink.events) {
            if (name == "import-progress") ++progress;
        }
        EXPECT_EQ(progress, 2);
        ASSERT_FALSE(app.sink.events.empty());
        EXPECT_EQ(app.sink.events.back().first, "import-completed");
        EXPECT_EQ(app.sink.events.back().second.value("total_files", -1), 2);
    }

    Reply history = call(dispatcher, "get_history", Json::object());
    ASSERT_TRUE(history.ok) << history.error;
    ASSERT_TRUE(history.value.is_array());
    EXPECT_EQ(history.value.size(), 7u);
}

TEST_F(Bodies, ImportOfAFileThatCannotBeReadIsRejected) {
    const auto folder = app.data_dir() / "hands";
    std::filesystem::create_directories(folder);
    test::make_unreadable_file(folder / "bad.txt");
    Reply r = call(dispatcher, "run_import", Json{{"paths", Json::array({folder.string()})}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Task failed: " + (folder / "bad.txt").string() + ": Input/output error");
}

// Inputs of 10 MB come back as their first 200 bytes and a mark; real
// paths and names stay whole.
TEST_F(Bodies, LongInputsAreQuotedShortInErrorTexts) {
    const std::string huge(10 * 1024 * 1024, 'x');
    const std::string cut = std::string(200, 'x') + "\xE2\x80\xA6";
    struct Case {
        const char* name;
        std::string command;
        Json args;
        std::string error;
    };
    const std::string missing = (app.data_dir() / "no-such-folder").string();
    const Case cases[] = {
        {"command name", huge, Json::object(), "Command " + cut + " not found"},
        {"import path", "run_import", Json{{"paths", Json::array({"/" + huge})}},
         "/" + std::string(199, 'x') + "\xE2\x80\xA6: File name too long"},
        {"import path with a NUL", "run_import", Json{{"paths", Json::array({missing + std::string(1, '\0') + "x"})}},
         "Invalid path: " + missing + std::string(1, '\0') + "x"},
        {"a real path stays whole", "run_import", Json{{"paths", Json::array({missing})}},
         missing + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = call(dispatcher, c.command, c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST_F(Bodies, DebugOcrFileRepliesTheRecognisedText) {
    AppState& state = app.register_state();
    Reply no_engine = call(dispatcher, "debug_ocr_file", Json{{"filePath", "x.png"}});
    EXPECT_FALSE(no_engine.ok);

    auto engine = std::make_shared<FixedOcr>();
    state.ocr_engine = engine;
    GrayImage image{12, 7, std::vector<uint8_t>(12 * 7, 200)};
    const auto png = (app.data_dir() / "amount.png").string();
    ASSERT_TRUE(write_gray_png(image, png));

    Reply read = call(dispatcher, "debug_ocr_file", Json{{"filePath", png}});
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.value, Json("$12.50"));
    EXPECT_EQ(read.thread, app.main_thread());
    EXPECT_EQ(engine->width, 12u);
    EXPECT_EQ(engine->height, 7u);

    Reply missing = call(dispatcher, "debug_ocr_file", Json{{"filePath", (app.data_dir() / "none.png").string()}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error.rfind("Failed to open image: ", 0), 0u) << missing.error;
}

}  // namespace
}  // namespace vm
