#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "ui/core/app_context.h"
#include "ui/core/endpoint.h"
#include "ui/core/language_context.h"
#include "ui/core/loadable.h"
#include "ui/kit/view.h"

namespace kavrel {

// The base of the application's views: the context they are created with, the interface language, and service
// calls whose completions run only while the view lives.
class AppView : public kit::View {
public:
    explicit AppView(AppContext& context) : m_context(context) { }

    // For pieces of a view's state that start requests of their own (a form shared by two pages, say): the
    // client, and `function` wrapped so that it runs only while this view lives, re-rendering it afterwards.
    ServiceClient& client() const { return m_context.client; }
    template <class Function>
    auto whileAlive(Function function) {
        return guard(std::move(function));
    }

protected:
    const LanguageContext& language() const { return m_context.language(); }
    // The catalogue text of `key` in the interface language.
    std::string t(std::string_view key) const { return m_context.language().t(key); }
    std::string t(std::string_view key, std::initializer_list<TextVar> vars) const {
        return m_context.language().t(key, vars);
    }
    // The service origin, for image addresses.
    const std::string& origin() const;

    // Sends `endpoint`; `done(Result<T>)` runs when the answer arrives and the view still lives, and the view
    // re-renders after it. A signed-in call without an access token sends nothing and returns false.
    template <class T, class Done>
    bool call(const Endpoint<T>& endpoint, Done done) {
        return send(m_context.client, endpoint, Completion<T>(guard(std::move(done))));
    }

    // Loads `target` from `endpoint`; a failure without a message shows `fallback`. Only the latest load of
    // `target` lands. A signed-in load without an access token sends nothing and leaves `target` as it is.
    template <class T>
    bool load(Loadable<T>& target, const Endpoint<T>& endpoint, std::string_view fallback,
        typename Loadable<T>::While mode = Loadable<T>::While::Clear) {
        if (endpoint.request.signedIn && !signedIn())
            return false;
        auto number = target.begin(mode);
        return call(endpoint, [&target, number, fallback = std::string(fallback)](Result<T> result) {
            target.finish(number, std::move(result), fallback);
        });
    }

    // As load(); then `after(landed)` runs once the answer is in, `landed` false when a later load of `target`
    // was begun meanwhile (its answer was dropped). For what follows an answer: the next page, lookups it names.
    template <class T, class After>
    bool load(Loadable<T>& target, const Endpoint<T>& endpoint, std::string_view fallback,
        typename Loadable<T>::While mode, After after) {
        if (endpoint.request.signedIn && !signedIn())
            return false;
        auto number = target.begin(mode);
        return call(endpoint, [&target, number, fallback = std::string(fallback), after = std::move(after)](
                                  Result<T> result) mutable { after(target.finish(number, std::move(result), fallback)); });
    }

    // Whether the session holds an access token now.
    bool signedIn() const;

    AppContext& m_context;
};

}
