-- Every repeatable write of an account is counted per kind, and uploaded images that nothing shows
-- are swept away.

-- The writes of one kind each user made in the current window, which begins with the window's first
-- write; the kinds and their windows are the service's (WriteKind). The upload allowance, counted
-- until now in upload_allowances, carries on as the kind 'UPLOAD'.
CREATE TABLE write_allowances (
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    writes INTEGER NOT NULL,
    window_start BIGINT NOT NULL,
    PRIMARY KEY (user_id, kind)
);

INSERT INTO write_allowances (user_id, kind, writes, window_start)
    SELECT user_id, 'UPLOAD', uploads, window_start FROM upload_allowances;

DROP TABLE upload_allowances;

-- The cover images uploaded or fetched for submissions: /uploads/covers/<name>. The sweep looks at
-- a row once checked_at is a day old: it removes the image when no title, submission or profile
-- names it, and otherwise looks again a day later. A write that names the cover sets checked_at,
-- so that the sweep cannot remove it under that write.
CREATE TABLE cover_uploads (
    path TEXT PRIMARY KEY,
    created_at BIGINT NOT NULL,
    checked_at BIGINT NOT NULL
);

CREATE INDEX cover_uploads_checked ON cover_uploads (checked_at);

-- Avatars are swept the same way: an uploaded avatar that no profile shows goes after a day.
ALTER TABLE avatar_uploads ADD COLUMN checked_at BIGINT NOT NULL DEFAULT 0;
UPDATE avatar_uploads SET checked_at = created_at;
CREATE INDEX avatar_uploads_checked ON avatar_uploads (checked_at);

-- The image a submission names as its cover, kept beside its fields, so that the sweep finds it by
-- an index instead of reading every submission's JSON.
ALTER TABLE submissions ADD COLUMN cover_url TEXT;
CREATE INDEX submissions_cover ON submissions (cover_url);
CREATE INDEX media_titles_cover ON media_titles (cover_url);
CREATE INDEX users_avatar ON users (avatar_url);
