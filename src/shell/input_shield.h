#pragma once

class QWindow;

namespace vm {

// An input-only window lying over another window's rectangle just below it,
// so that the clicks which pass that window's shape reach nothing below.
class InputShield {
public:
    explicit InputShield(QWindow& above);
    ~InputShield();
    InputShield(const InputShield&) = delete;
    InputShield& operator=(const InputShield&) = delete;
    // After the window above moved, changed size or was raised.
    void follow();

private:
    QWindow* above_;
    unsigned window_ = 0;
};

}  // namespace vm
