#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/page.h"

namespace kavrel::kit {

// A small DOM for tests: parses the markup the kit writes, applies operation batches the way the page's
// runtime does, and writes itself back with attributes in a fixed order, so that a patched DOM can be compared
// with one built from scratch.
struct DomNode {
    bool isText = false;
    std::string name;  // tag, or the text
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<DomNode>> children;

    const std::string* attribute(std::string_view attributeName) const;
    void setAttribute(const std::string& attributeName, const std::string& value);
    void removeAttribute(std::string_view attributeName);
};

std::vector<std::unique_ptr<DomNode>> parseFragment(std::string_view html);
std::string canonicalHtml(const DomNode& node);
std::string canonicalHtml(std::string_view html);

// Applies operations to `root` with paths relative to it. Returns false when an operation does not fit the DOM
// (a path that leads nowhere), which is always a bug in the diff.
bool applyOperations(DomNode& root, const std::vector<Operation>& operations);

// A page whose document is a TestDom with one mount point.
class DomPage final : public Page {
public:
    DomPage();

    void apply(const Batch& batch) override;
    void confirm(const std::string&, std::function<void(bool)> done) override { done(true); }
    void prompt(const std::string&, std::function<void(std::optional<std::string>)> done) override { done({}); }
    void pickFile(const std::string&, std::function<void(std::optional<PickedFile>)> done) override { done({}); }
    void setSkin(const std::string&) override { }
    void setLanguage(const std::string&, const DialogLabels&) override { }
    void log(const std::string&) override { }

    std::string html() const;  // the mount point's content, canonical
    bool consistent = true;     // false once an operation did not fit
    std::size_t operationCount = 0;

private:
    DomNode* findView(DomNode& node, std::string_view viewId);
    DomNode m_mount;
};

}
