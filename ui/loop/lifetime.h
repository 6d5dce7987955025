#pragma once

#include <memory>
#include <utility>

namespace kavrel {

// Ends with its owner: work bound to it that runs later (a posted task, a transport's completion) does nothing
// once the owner is gone. Bind and run on the UI loop.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // `function`, run only while the owner lives.
    template <class Function>
    auto bind(Function function) const {
        return [alive = std::weak_ptr<const bool>(m_token), function = std::move(function)](auto&&... args) mutable {
            if (!alive.expired())
                function(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const bool> m_token = std::make_shared<const bool>(true);
};

}
