#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/diff.h"
#include "ui/kit/node.h"

namespace kavrel::kit {

// The operations of one view, addressed from its root element. The empty view id is the page's mount point.
struct ViewPatch {
    std::string viewId;
    std::vector<Operation> operations;
};

// Everything one loop turn changed. `inputAck` is the sequence number of the last input event the program had
// seen when it computed the batch: the page never lets a value older than the user's last keystroke replace
// what the field holds.
struct Batch {
    std::uint64_t inputAck = 0;
    std::vector<ViewPatch> patches;
};

// The buttons of the page's questions, in the interface's language.
struct DialogLabels {
    std::string ok;
    std::string cancel;
};

// The kit's only way out to the page. Called on the UI loop; answers arrive on it.
class Page {
public:
    virtual ~Page() = default;

    virtual void apply(const Batch& batch) = 0;
    virtual void confirm(const std::string& text, std::function<void(bool)> done) = 0;
    virtual void prompt(const std::string& text, std::function<void(std::optional<std::string>)> done) = 0;
    virtual void pickFile(const std::string& accept, std::function<void(std::optional<PickedFile>)> done) = 0;
    virtual void setSkin(const std::string& skinId) = 0;
    // The interface's language: the page's language for assistive technology and the labels of its questions.
    virtual void setLanguage(const std::string& code, const DialogLabels& labels) = 0;
    virtual void log(const std::string& text) = 0;
};

}
