#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ui/core/app_context.h"
#include "ui/core/endpoint.h"
#include "ui/core/language_context.h"
#include "ui/core/loadable.h"
#include "ui/core/sending.h"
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

    // Loads `target` from several endpoints at once: sends them all, and once every answer is in, `target` takes
    // `combine(records...)`, or the first failure in the order of `endpoints`. Only the latest load of `target`
    // lands; `after(landed)` runs once the answers are in, as with load(). A signed-in load without an access
    // token sends nothing and leaves `target` as it is.
    template <class T, class Combine, class After, class... Parts>
    bool loadTogether(Loadable<T>& target, std::string_view fallback, typename Loadable<T>::While mode,
        Combine combine, After after, const Endpoint<Parts>&... endpoints) {
        if ((endpoints.request.signedIn || ...) && !signedIn())
            return false;
        auto number = target.begin(mode);
        auto answers = std::make_shared<JoinedAnswers<Parts...>>();
        auto land = [&target, number, answers, fallback = std::string(fallback), combine = std::move(combine),
                        after = std::move(after)] {
            if (--answers->open == 0)
                after(target.finish(number, answers->template joined<T>(combine), fallback));
        };
        sendJoined(std::index_sequence_for<Parts...>{}, answers, land, endpoints...);
        return true;
    }

    // Sends the write `endpoint` through `target`: sending until the answer, then done, or failed with the
    // service's message or `fallback` (only the latest write of `target` sets its state). `done` runs with the
    // answer's record (or with nothing) whenever the write succeeded, also when a later one was begun meanwhile:
    // the service did it. `failed` runs whenever it failed, for what the view undoes. A signed-in write without an
    // access token sends nothing, leaves `target` as it is and returns false.
    template <class T, class Done, class Failed>
    bool write(Sending& target, const Endpoint<T>& endpoint, std::string_view fallback, Done done, Failed failed) {
        if (endpoint.request.signedIn && !signedIn())
            return false;
        auto number = target.begin();
        return call(endpoint, [&target, number, fallback = std::string(fallback), done = std::move(done),
                                  failed = std::move(failed)](Result<T> result) {
            target.finish(number, result, fallback);
            if (!result)
                return failed();
            if constexpr (std::is_void_v<T> || !std::is_invocable_v<Done&, T>)
                done();
            else
                done(std::move(*result));
        });
    }
    template <class T, class Done>
    bool write(Sending& target, const Endpoint<T>& endpoint, std::string_view fallback, Done done) {
        return write(target, endpoint, fallback, std::move(done), [] { });
    }
    template <class T>
    bool write(Sending& target, const Endpoint<T>& endpoint, std::string_view fallback) {
        return write(target, endpoint, fallback, [] { }, [] { });
    }

    // Whether the session holds an access token now.
    bool signedIn() const;

private:
    template <class... Parts>
    struct JoinedAnswers {
        std::tuple<std::optional<Result<Parts>>...> parts;
        std::size_t open = sizeof...(Parts);

        template <class T, class Combine>
        Result<T> joined(const Combine& combine) {
            std::optional<ServiceError> failure;
            std::apply([&failure](auto&... part) { ((failure = failure || *part ? failure : part->error()), ...); },
                parts);
            if (failure)
                return *failure;
            return std::apply([&combine](auto&... part) { return Result<T>(combine(std::move(**part)...)); }, parts);
        }
    };

    template <std::size_t... Index, class Answers, class Land, class... Parts>
    void sendJoined(std::index_sequence<Index...>, const std::shared_ptr<Answers>& answers, const Land& land,
        const Endpoint<Parts>&... endpoints) {
        (call(endpoints, [answers, land](Result<Parts> result) {
            std::get<Index>(answers->parts) = std::move(result);
            land();
        }), ...);
    }

protected:
    AppContext& m_context;
};

}
