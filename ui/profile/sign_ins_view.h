#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/app_view.h"

namespace kavrel {

// One sign-in of the account that goes on, as GET /auth/sessions lists it.
struct SignIn {
    std::string id;
    std::string device;      // a short name of the device, "" when the service knows none
    std::string address;     // the client address it came from, possibly ""
    std::string createdAt;   // ISO 8601
    std::string lastUsedAt;  // ISO 8601
    bool current = false;    // the sign-in of this program
};

// GET /auth/sessions; the most recently used first, as the service orders them. Elements without an id are
// left out.
Endpoint<std::vector<SignIn>> signInList();
// DELETE /auth/sessions/{id}: ends that sign-in.
Endpoint<void> endSignIn(const std::string& signInId);
// POST /auth/sessions/end-others: ends every sign-in of the account but this program's.
Endpoint<void> endOtherSignIns();

// An ISO 8601 instant as this machine's local date and time, "2026-12-18 07:53"; the text itself when it is not
// one.
std::string localDateTime(std::string_view isoInstant);

// The section of the settings page that lists the account's sign-ins: device, address, start and last use of each,
// this program's own marked and without a button, a "sign out" for each other one, and "sign out everywhere
// else" after a question. An ended sign-in leaves the list when the service confirmed it.
class SignInsView final : public AppView {
public:
    explicit SignInsView(AppContext& context);

    kit::Node render() override;

private:
    void mounted() override;
    void signOut(const std::string& signInId);
    void signOutOthers();
    bool hasOthers() const;

    kit::Node renderSignIn(const SignIn& signIn);

    Loadable<std::vector<SignIn>> m_signIns;
    std::map<std::string, Sending> m_signOuts;  // by sign-in
    Sending m_signOutOthers;
    bool ending(const std::string& signInId) const;
    bool endingOthers() const { return m_signOutOthers.sending(); }
    // Forgets the failures of every sign-out, as a new one starts.
    void clearSignOutErrors();
    // The failure of a sign-out, shown until the next one starts.
    const std::optional<std::string>& signOutError() const;
};

}
