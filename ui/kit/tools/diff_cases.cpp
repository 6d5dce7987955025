// Prints diff cases as JSON for the page runtime's test in Chromium: for each case the markup of a view before and
// after, and the batch that turns one into the other. The runtime must end with the DOM the new markup gives.
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/kit/bridge_page.h"
#include "ui/kit/diff.h"
#include "ui/kit/html.h"
#include "ui/kit/node.h"

using namespace kavrel::kit;

namespace {

struct Item {
    std::string id;
    std::string title;
    int progress = 0;
    bool favorite = false;
};

// The key is the item's id, which stays the same when the card moves or its content changes.
// Toggling the favorite flag changes the class and also adds or removes the star between the title
// and the progress, so the last child shifts.
Node card(const Item& item) {
    auto node = div().key(item.id).cls(item.favorite ? "card favorite" : "card").onClick("open", item.id, [] { })
                    .add(img("/uploads/" + item.id + ".jpg", item.title))
                    .add(h3().text(item.title));
    if (item.favorite)
        node.add(span().cls("star").text("★"));
    return std::move(node).add(span().cls("progress").text("S1 · E" + std::to_string(item.progress)));
}

// The note drives two places: the textarea's value and a paragraph that exists only when the note
// is not empty. That paragraph moves the grid from child index 4 to 5, and its text carries
// characters that need escaping.
Node view(const std::vector<Item>& items, const std::string& query, bool checked, const std::string& note) {
    std::vector<Node> cards;
    for (const auto& item : items)
        cards.push_back(card(item));
    auto root = div().id("root")
                    .add(input("text").id("query").value(query))
                    .add(input("checkbox").id("only").checked(checked))
                    .add(textarea().id("note").value(note))
                    .add(select().id("status").value(checked ? "b" : "a").add(option("a", "A")).add(option("b", "B")));
    if (!note.empty())
        root.add(p().id("note-text").text("<" + note + "> & \"quoted\""));
    return std::move(root).add(div().id("grid").add(std::move(cards)));
}

}

int main() {
    // A fixed seed makes the generator give the same numbers on each run.
    std::mt19937 random(7);
    // Used only for encodeBatch, so the callback it is given discards its string.
    BridgePage encoder([](std::string) { });
    nlohmann::json cases = nlohmann::json::array();
    for (int round = 0; round < 120; ++round) {
        std::vector<Item> before;
        // Zero to nine items, so empty lists occur too. Titles come from just three values and
        // often repeat, while the ids stay distinct.
        int size = static_cast<int>(random() % 10);
        for (int index = 0; index < size; ++index)
            before.push_back({"i" + std::to_string(index), "T" + std::to_string(random() % 3), static_cast<int>(random() % 3),
                random() % 2 == 0});
        auto after = before;
        std::shuffle(after.begin(), after.end(), random);
        // Zero to three edits on top of the shuffle. The counter runs down, so inserted ids such
        // as "n3" and "n2" are distinct within a round and differ from the "i" ids.
        for (int edit = static_cast<int>(random() % 4); edit > 0; --edit) {
            switch (random() % 4) {
            case 0:
                // The modulus is size + 1 so that appending is possible and an empty list does not
                // divide by zero.
                after.insert(after.begin() + static_cast<std::ptrdiff_t>(random() % (after.size() + 1)),
                    Item{"n" + std::to_string(edit), "New <b>", 0, false});
                break;
            case 1:
                if (!after.empty())
                    after.erase(after.begin() + static_cast<std::ptrdiff_t>(random() % after.size()));
                break;
            case 2:
                if (!after.empty())
                    after[random() % after.size()].favorite ^= true;
                break;
            default:
                if (!after.empty())
                    after[random() % after.size()].progress += 1;
            }
        }
        // The different divisors mix the cases: both notes are empty in round 0, the text changes
        // in round 1, the note appears in round 3 and disappears in round 4.
        std::string noteBefore = round % 3 == 0 ? "" : "Notiz " + std::to_string(round);
        std::string noteAfter = round % 4 == 0 ? "" : "Notiz " + std::to_string(round + 1);
        Node previous = view(before, "q" + std::to_string(round), round % 2 == 0, noteBefore);
        // In rounds 0 to 4 the query stays the same, and from round 5 on it changes, there from
        // "q5" to "q0".
        Node next = view(after, "q" + std::to_string(round % 5), round % 3 == 0, noteAfter);

        Batch batch;
        batch.patches.push_back({"v1", {}});
        // The diff and both markup writers get the same view id as the patch, so the three
        // describe one view.
        diffTrees(previous, next, batch.patches[0].operations, {}, "v1");
        std::string beforeHtml;
        writeHtml(previous, beforeHtml, {}, "v1");
        std::string afterHtml;
        writeHtml(next, afterHtml, {}, "v1");
        // The encoded batch is parsed back so that it is embedded as JSON and not as a quoted
        // string.
        cases.push_back({{"before", beforeHtml}, {"after", afterHtml}, {"batch", nlohmann::json::parse(encoder.encodeBatch(batch))}});
    }
    std::cout << cases.dump() << '\n';
    return 0;
}
