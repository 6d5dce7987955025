-- Contributions of users: new titles, suggested changes and season announcements.

CREATE TABLE submissions (
    id {{ID}},
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    -- 'NEW_TITLE', 'EDIT_TITLE' or 'ANNOUNCEMENT', fixed when the submission is created.
    kind TEXT NOT NULL,
    -- 'DRAFT', 'PENDING', 'APPROVED' or 'REJECTED'.
    status TEXT NOT NULL,
    target_media_title_id BIGINT REFERENCES media_titles (id) ON DELETE CASCADE,
    -- The draft fields as a JSON object, as last saved.
    data TEXT NOT NULL,
    review_note TEXT,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL,
    submitted_at BIGINT
);

CREATE INDEX submissions_status ON submissions (status, submitted_at);
CREATE INDEX submissions_user ON submissions (user_id, created_at);
