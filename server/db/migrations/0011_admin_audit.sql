-- What staff changed directly, outside the review of submissions: role changes, title type
-- corrections and deleted titles. Kept for the record; no view reads it.
CREATE TABLE admin_audit (
    id {{ID}},
    -- Who acted, and their user name at that moment. No foreign key: the record outlives accounts.
    actor_id BIGINT NOT NULL,
    actor_username TEXT NOT NULL,
    -- 'ROLE_CHANGED', 'TITLE_TYPE_CHANGED' or 'TITLE_DELETED'.
    action TEXT NOT NULL,
    -- The user or title acted on. No foreign key: a deleted title keeps its record.
    subject_id BIGINT NOT NULL,
    -- What changed, as a JSON object (the values before and after, or what a deleted title was).
    detail TEXT NOT NULL,
    created_at BIGINT NOT NULL
);

CREATE INDEX admin_audit_created ON admin_audit (created_at, id);
CREATE INDEX admin_audit_subject ON admin_audit (action, subject_id);
