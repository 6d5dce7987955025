/*
 * Carries out the role changes, reclassifications and deletions that staff make directly. Each
 * operation opens a write transaction, locks the row it is about to change, reads the state under
 * that lock, applies the change, adds the audit row and commits last. Returns for a refusal, a
 * missing row or an unchanged role leave before the commit. The role policy touches no database,
 * so changeRole has to hand it the role it has just read.
 */
#include "server/admin/admin_actions.h"

#include "server/db/database.h"
#include "server/db/soci.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// Records what the actor did in the caller's transaction.
void recordAdminAction(soci::session& sql, UserId actor, const char* action, std::int64_t subjectId,
    const nlohmann::json& detail, std::int64_t now) {
    // soci::use binds by reference, so both texts stay in named locals until the statement has
    // run.
    const std::string actionText(action);
    const auto detailText = detail.dump();
    // Placeholders are filled by position, which is why the actor is bound twice. The username is
    // copied into the row as it is now, or as '' when no user has the id.
    sql << "INSERT INTO admin_audit (actor_id, actor_username, action, subject_id, detail, created_at) VALUES (:actor, "
           "COALESCE((SELECT username FROM users WHERE id = :same), ''), :action, :subject, :detail, :now)",
        soci::use(actor), soci::use(actor), soci::use(actionText), soci::use(subjectId), soci::use(detailText),
        soci::use(now);
}

// Makes other transactions that change the same title wait until this one ends (on SQLite, write
// transactions take turns anyway). False when there is no such title.
bool lockTitle(soci::session& sql, Backend backend, TitleId id) {
    TitleId found;
    if (backend == Backend::Postgresql)
        sql << "SELECT id FROM media_titles WHERE id = :id FOR UPDATE", soci::use(id), soci::into(found);
    else
        sql << "SELECT id FROM media_titles WHERE id = :id", soci::use(id), soci::into(found);
    return sql.got_data();
}

nlohmann::json classificationJson(const TitleClassification& classification) {
    return {{"type", classification.type},
        {"animeFormat", classification.animeFormat ? nlohmann::json(*classification.animeFormat) : nlohmann::json(nullptr)}};
}

} // namespace

// The first check that matches gives the reason: a moderator aiming at their own account gets
// NotAdministrator, not OwnRole. The comparisons need the values of UserRole to ascend with rank.
std::optional<RoleRefusal> roleChangeRefusal(
    const AuthenticatedUser& actor, UserId target, UserRole current, UserRole wanted) {
    if (actor.role < UserRole::Admin)
        return RoleRefusal::NotAdministrator;
    if (target == actor.id)
        return RoleRefusal::OwnRole;
    if (current == UserRole::HeadAdmin)
        return RoleRefusal::HeadAdminTarget;
    if (wanted == UserRole::HeadAdmin)
        return RoleRefusal::HeadAdminWanted;
    // HEADADMIN is dealt with above, so this check and the next only catch an ADMIN acting on, or
    // appointing, another ADMIN.
    if (current >= actor.role)
        return RoleRefusal::AdminTarget;
    if (wanted >= actor.role)
        return RoleRefusal::AdminWanted;
    return std::nullopt;
}

std::variant<ManagedUser, RoleRefusal> AdminActions::changeRole(
    const AuthenticatedUser& actor, UserId target, UserRole wanted) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    lockUser(*sql, m_database.backend(), target);
    auto user = loadManagedUser(*sql, target);
    if (!user)
        return RoleRefusal::UserNotFound;
    if (const auto refusal = roleChangeRefusal(actor, target, user->role, wanted))
        return *refusal;
    // Comes after the policy, so an ADMIN setting another ADMIN to ADMIN is still refused with
    // AdminTarget.
    if (user->role == wanted)
        return std::move(*user);
    setRole(*sql, target, wanted);
    recordAdminAction(*sql, actor.id, kAuditRoleChanged, target.value(),
        {{"from", roleName(user->role)}, {"to", roleName(wanted)}}, m_clock.nowSeconds());
    transaction.commit();
    // Keeps the old role until here, since "from" in the audit row is read from it.
    user->role = wanted;
    return std::move(*user);
}

std::optional<Reclassified> AdminActions::reclassifyTitle(
    UserId actor, TitleId id, const TitleClassification& classification) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    if (!lockTitle(*sql, m_database.backend(), id))
        return std::nullopt;
    Reclassified result;
    // value() would throw without a row; the lock has just shown that there is one.
    result.before = loadClassification(*sql, id).value();
    result.seasonsRemoved = setClassification(*sql, id, classification);
    // Read back, so the audit row tells what was stored, not what was asked for.
    const auto after = loadClassification(*sql, id).value();
    recordAdminAction(*sql, actor, kAuditTitleTypeChanged, id.value(),
        {{"from", classificationJson(result.before)}, {"to", classificationJson(after)},
            {"seasonsRemoved", result.seasonsRemoved}},
        m_clock.nowSeconds());
    transaction.commit();
    return result;
}

std::optional<std::int64_t> AdminActions::removeTitle(UserId actor, TitleId id) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    if (!lockTitle(*sql, m_database.backend(), id))
        return std::nullopt;
    // The record keeps what the title was, since the title itself goes.
    const auto summary = loadTitleSummaries(*sql, {id}).front();
    // The front() above needs a non-empty list; the lock has already found the title.
    const auto libraryEntries = deleteTitle(*sql, id);
    if (!libraryEntries)
        return std::nullopt;
    recordAdminAction(*sql, actor, kAuditTitleDeleted, id.value(),
        {{"originalTitle", summary.originalTitle},
            {"classification", classificationJson({summary.type, summary.animeFormat})},
            {"libraryEntries", *libraryEntries}},
        m_clock.nowSeconds());
    transaction.commit();
    return libraryEntries;
}

} // namespace kavrel::server
