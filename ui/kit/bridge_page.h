#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ui/kit/page.h"

namespace kavrel::kit {

class Runtime;

// The page on the other side of a message channel (the web view's script bridge, or the WebSocket of the
// browser host). Messages are JSON texts both ways:
//   to the page:   batch, confirm, prompt, pickFile, skin, language, log
//   from the page: ready, event, answer
// A message from the page that is not well-formed is ignored. Called on the UI loop.
class BridgePage final : public Page {
public:
    using Sender = std::function<void(std::string message)>;

    explicit BridgePage(Sender sender);

    // Events go to this runtime; a fresh page ("ready") is shown the whole current tree.
    void connect(Runtime& runtime) { m_runtime = &runtime; }

    void receive(std::string_view message);
    // The page went away; nothing is sent until the next "ready".
    void disconnected() { m_ready = false; }

    void apply(const Batch& batch) override;
    void confirm(const std::string& text, std::function<void(bool)> done) override;
    void prompt(const std::string& text, std::function<void(std::optional<std::string>)> done) override;
    void pickFile(const std::string& accept, std::function<void(std::optional<PickedFile>)> done) override;
    void setSkin(const std::string& skinId) override;
    void setLanguage(const std::string& code, const DialogLabels& labels) override;
    void log(const std::string& text) override;

    std::string encodeBatch(const Batch& batch) const;

private:
    using Pending = std::variant<std::function<void(bool)>, std::function<void(std::optional<std::string>)>,
        std::function<void(std::optional<PickedFile>)>>;

    std::uint64_t remember(Pending pending);

    Sender m_send;
    Runtime* m_runtime = nullptr;
    bool m_ready = false;  // batches before the page is ready are dropped: "ready" brings the whole tree
    std::map<std::uint64_t, Pending> m_pending;
    std::uint64_t m_nextRequest = 1;
    std::string m_skin;
    std::optional<std::pair<std::string, DialogLabels>> m_language;
};

}
