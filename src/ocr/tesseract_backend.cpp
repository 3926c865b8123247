#include "ocr/ocr_engine.h"
#include "util/report.h"

#include <tesseract/capi.h>

#include <vector>


namespace vm {
namespace {

class TesseractBackend final : public OcrBackend {
public:
    explicit TesseractBackend(TessBaseAPI* api) : api_(api) {}
    ~TesseractBackend() override { TessBaseAPIDelete(api_); }

    bool set_variable(const char* name, const char* value) override {
        return TessBaseAPISetVariable(api_, name, value) != 0;
    }
    void set_page_seg_mode(int mode) override { TessBaseAPISetPageSegMode(api_, static_cast<TessPageSegMode>(mode)); }
    void set_image(const uint8_t* data, int width, int height, int bytes_per_pixel, int bytes_per_line) override {
        TessBaseAPISetImage(api_, data, width, height, bytes_per_pixel, bytes_per_line);
    }
    std::optional<std::string> get_utf8_text() override {
        char* text = TessBaseAPIGetUTF8Text(api_);
        if (!text) return std::nullopt;
        std::string out(text);
        TessDeleteText(text);
        return out;
    }
    int mean_confidence() override { return TessBaseAPIMeanTextConf(api_); }

private:
    TessBaseAPI* api_;
};

TessBaseAPI* init_api(const std::string& data_path, const std::vector<TesseractVariable>& init_variables,
                      const char* language) {
    TessBaseAPI* api = TessBaseAPICreate();
    std::vector<char*> names, values;
    for (const auto& v : init_variables) {
        names.push_back(const_cast<char*>(v.name.c_str()));
        values.push_back(const_cast<char*>(v.value.c_str()));
    }
    if (TessBaseAPIInit4(api, data_path.c_str(), language, tesseract::OEM_DEFAULT, nullptr, 0, names.data(), values.data(),
                         names.size(), 0) != 0) {
        TessBaseAPIDelete(api);
        return nullptr;
    }
    // Screen images carry no resolution; this is the value Tesseract falls
    // back to anyway, set so that it does not warn on every recognition.
    TessBaseAPISetVariable(api, "user_defined_dpi", "70");
    return api;
}

}  // namespace

Result<std::unique_ptr<TesseractOcrEngine>> create_tesseract_engine(const std::string& data_path) {
    using R = Result<std::unique_ptr<TesseractOcrEngine>>;
    auto english = create_tesseract_backend(data_path, {}, kEnglishLanguage);
    if (!english) return R::failure(english.error());
    auto names = create_tesseract_backend(data_path, {}, kNameLanguage);
    if (!names) return R::failure(names.error());
    return std::make_unique<TesseractOcrEngine>(std::move(*english), std::move(*names));
}

Result<std::unique_ptr<TesseractOcrEngine>> init_ocr_engine(const std::string& data_path) {
    print_line("Initializing Tesseract with resource_dir: " + data_path);
    auto engine = create_tesseract_engine(data_path);
    if (engine) print_line("Tesseract initialized successfully!");
    return engine;
}

Result<std::unique_ptr<OcrBackend>> create_tesseract_backend(const std::string& data_path,
                                                             const std::vector<TesseractVariable>& init_variables,
                                                             const std::string& language) {
    using R = Result<std::unique_ptr<OcrBackend>>;
    TessBaseAPI* api = init_api(data_path, init_variables, language.c_str());
    if (!api) return R::failure("Failed to initialize Tesseract");
    return std::unique_ptr<OcrBackend>(std::make_unique<TesseractBackend>(api));
}

}  // namespace vm
