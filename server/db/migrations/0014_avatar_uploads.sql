-- The avatar images each user uploaded. A profile may show only an avatar its own user uploaded;
-- the row goes, with the file, when the profile moves on to another one.
CREATE TABLE avatar_uploads (
    -- The path the image is served at: /uploads/avatars/<name>.
    path TEXT PRIMARY KEY,
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL
);

CREATE INDEX avatar_uploads_user ON avatar_uploads (user_id);
