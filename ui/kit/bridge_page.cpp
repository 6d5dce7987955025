/*
 * Encodes outgoing batches, dialogs and settings as compact JSON and decodes what the page sends
 * back. Nothing goes out until receive() sees "ready", which ends old dialogs, resends the skin
 * and language and then asks the runtime for the whole tree. An event is decoded into an
 * EventMessage and dispatched to the runtime. A dialog parks its callback in m_pending under a
 * fresh id, and the answer carrying that id takes it out again and runs it.
 */
#include "ui/kit/bridge_page.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "ui/kit/runtime.h"

namespace kavrel::kit {

namespace {

using nlohmann::json;

// These codes are the wire format the page reads, so both sides must change together. Case
// matters: "r" removes an attribute while "R" replaces a node.
const char* opCode(Operation::Type type) {
    switch (type) {
    case Operation::Type::SetText: return "t";
    case Operation::Type::SetAttribute: return "a";
    case Operation::Type::RemoveAttribute: return "r";
    case Operation::Type::SetProperty: return "p";
    case Operation::Type::Insert: return "i";
    case Operation::Type::Remove: return "x";
    case Operation::Type::Move: return "m";
    case Operation::Type::Replace: return "R";
    }
    return "t";
}

// The array has the code, then the path, then operands whose number and order depend on the type.
// A SetText at path {0, 2} with value "Hi" becomes ["t",[0,2],"Hi"], and an Insert at index 1 puts
// the index before the markup: ["i",[0],1,"<li>..."]. Remove has no operands because its path
// already names the child to drop.
json encodeOperation(const Operation& operation) {
    json encoded = json::array({opCode(operation.type), operation.path});
    switch (operation.type) {
    case Operation::Type::SetText:
    case Operation::Type::Replace:
        encoded.push_back(operation.value);
        break;
    case Operation::Type::SetAttribute:
    case Operation::Type::SetProperty:
        encoded.push_back(operation.name);
        encoded.push_back(operation.value);
        break;
    case Operation::Type::RemoveAttribute:
        encoded.push_back(operation.name);
        break;
    case Operation::Type::Insert:
        encoded.push_back(operation.index);
        encoded.push_back(operation.value);
        break;
    case Operation::Type::Move:
        encoded.push_back(operation.index);
        encoded.push_back(operation.before);
        break;
    case Operation::Type::Remove:
        break;
    }
    return encoded;
}

// A missing member and one of the wrong type both come back as an empty string, so callers need no
// type checks and nlohmann's get() cannot throw here.
std::string textMember(const json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

// The buffer is sized from above and cut to the decoded length: 8 characters reserve 9 bytes, and
// "iVBORw0K" then shrinks to 6. With no ignore list and no end pointer, libsodium fails on a
// foreign character or a leftover tail, so partly valid text gives nullopt, not a truncated file.
std::optional<std::string> decodeBase64(const std::string& text) {
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
            nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::optional<PickedFile> decodeFile(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto bytes = decodeBase64(textMember(value, "data"));
    if (!bytes)
        return std::nullopt;
    return PickedFile{textMember(value, "name"), textMember(value, "type"), std::move(*bytes)};
}

// Only the view id and handler are required. The other members are optional: one of the wrong type
// is skipped and the event still goes out without it.
std::optional<EventMessage> decodeEvent(const json& message) {
    EventMessage event;
    event.viewId = textMember(message, "view");
    event.handler = textMember(message, "handler");
    event.key = textMember(message, "key");
    if (event.viewId.empty() || event.handler.empty())
        return std::nullopt;
    auto value = message.find("value");
    if (value != message.end()) {
        if (value->is_string())
            event.event.value = value->get<std::string>();
        else if (value->is_boolean())
            event.event.value = value->get<bool>() ? "true" : "false";
    }
    auto form = message.find("form");
    if (form != message.end() && form->is_array()) {
        // An entry that is not a pair of strings is skipped alone; the other fields keep their
        // order, and repeated names are kept.
        for (const auto& entry : *form) {
            if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string())
                event.event.form.emplace_back(entry[0].get<std::string>(), entry[1].get<std::string>());
        }
    }
    auto sequence = message.find("seq");
    // A negative or fractional number is not unsigned to the parser, so inputSequence keeps its
    // default.
    if (sequence != message.end() && sequence->is_number_unsigned())
        event.inputSequence = sequence->get<std::uint64_t>();
    auto file = message.find("file");
    if (file != message.end())
        event.event.file = decodeFile(*file);
    return event;
}

}

BridgePage::BridgePage(Sender sender) : m_send(std::move(sender)) { }

std::string BridgePage::encodeBatch(const Batch& batch) const {
    json patches = json::array();
    for (const auto& patch : batch.patches) {
        json operations = json::array();
        for (const auto& operation : patch.operations)
            operations.push_back(encodeOperation(operation));
        patches.push_back({{"view", patch.viewId}, {"ops", std::move(operations)}});
    }
    json message = {{"type", "batch"}, {"ack", batch.inputAck}, {"patches", std::move(patches)}};
    // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw and
    // lose the whole batch over one bad byte.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

void BridgePage::apply(const Batch& batch) {
    if (m_ready)
        m_send(encodeBatch(batch));
}

// Ids count up and are not reset by "ready", so a late answer to a dialog from before a reload
// cannot match a newer one.
std::uint64_t BridgePage::remember(Pending pending) {
    auto id = m_nextRequest++;
    m_pending.emplace(id, std::move(pending));
    return id;
}

// Without a ready page the callback runs with a refusal inside this call, so callers must expect
// it before confirm() returns. Otherwise it is stored before the message is sent, so that even an
// answer arriving during the send finds it. prompt() and pickFile() work alike.
void BridgePage::confirm(const std::string& text, std::function<void(bool)> done) {
    if (!m_ready) {
        done(false);
        return;
    }
    auto id = remember(std::move(done));
    m_send(json({{"type", "confirm"}, {"id", id}, {"text", text}}).dump(-1, ' ', false, json::error_handler_t::replace));
}

void BridgePage::prompt(const std::string& text, std::function<void(std::optional<std::string>)> done) {
    if (!m_ready) {
        done(std::nullopt);
        return;
    }
    auto id = remember(std::move(done));
    m_send(json({{"type", "prompt"}, {"id", id}, {"text", text}}).dump(-1, ' ', false, json::error_handler_t::replace));
}

void BridgePage::pickFile(const std::string& accept, std::function<void(std::optional<PickedFile>)> done) {
    if (!m_ready) {
        done(std::nullopt);
        return;
    }
    auto id = remember(std::move(done));
    m_send(json({{"type", "pickFile"}, {"id", id}, {"accept", accept}}).dump(-1, ' ', false, json::error_handler_t::replace));
}

void BridgePage::setSkin(const std::string& skinId) {
    // Stored even when no page is ready, because "ready" replays it.
    m_skin = skinId;
    if (m_ready)
        m_send(json({{"type", "skin"}, {"id", skinId}}).dump(-1, ' ', false, json::error_handler_t::replace));
}

void BridgePage::setLanguage(const std::string& code, const DialogLabels& labels) {
    m_language.emplace(code, labels);
    if (m_ready)
        m_send(json({{"type", "language"}, {"code", code}, {"ok", labels.ok}, {"cancel", labels.cancel}})
                   .dump(-1, ' ', false, json::error_handler_t::replace));
}

void BridgePage::log(const std::string& text) {
    if (m_ready)
        m_send(json({{"type", "log"}, {"text", text}}).dump(-1, ' ', false, json::error_handler_t::replace));
}

void BridgePage::receive(std::string_view text) {
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return;
    const std::string type = textMember(message, "type");
    if (type == "ready") {
        // Set first, since the setters called below send only when this is true.
        m_ready = true;
        // Dialogs of a page that went away are never answered by it.
        auto pending = std::move(m_pending);
        // The callbacks run from the local map, so a dialog that one of them opens lands in the
        // emptied m_pending and stays open.
        m_pending.clear();
        for (auto& [id, callback] : pending) {
            // An empty initialiser means false for a confirm and nullopt for a prompt or a file,
            // the same results as a cancelled dialog.
            std::visit([](auto& done) { done({}); }, callback);
        }
        if (!m_skin.empty())
            setSkin(m_skin);
        if (m_language) {
            // This must be a copy: setLanguage() re-emplaces m_language, which would destroy the
            // strings that references into it still point at.
            auto [code, labels] = *m_language;
            setLanguage(code, labels);
        }
        if (m_runtime)
            m_runtime->showAll();
        return;
    }
    if (type == "event") {
        auto event = decodeEvent(message);
        if (event && m_runtime)
            m_runtime->dispatch(*event);
        return;
    }
    if (type != "answer" || !message.contains("id") || !message["id"].is_number_unsigned())
        return;
    auto found = m_pending.find(message["id"].get<std::uint64_t>());
    if (found == m_pending.end())
        return;
    // Taken out before it runs, so a second answer with this id is ignored and the callback may
    // open new dialogs without disturbing the entry in use.
    auto callback = std::move(found->second);
    m_pending.erase(found);
    // A missing value becomes JSON null, which the branches below read as false, nullopt or no
    // file.
    const json& value = message.contains("value") ? message["value"] : json();
    if (auto* confirmDone = std::get_if<std::function<void(bool)>>(&callback)) {
        (*confirmDone)(value.is_boolean() && value.get<bool>());
    } else if (auto* promptDone = std::get_if<std::function<void(std::optional<std::string>)>>(&callback)) {
        (*promptDone)(value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt);
    } else if (auto* fileDone = std::get_if<std::function<void(std::optional<PickedFile>)>>(&callback)) {
        (*fileDone)(decodeFile(value));
    }
}

}
