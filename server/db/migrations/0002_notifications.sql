-- Notifications shown in the bell of the signed-in frame.

CREATE TABLE notifications (
    id {{ID}},
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    message TEXT NOT NULL,
    is_read INTEGER NOT NULL DEFAULT 0,
    -- The catalogue title the notification is about, if any.
    media_title_id BIGINT,
    created_at BIGINT NOT NULL
);

CREATE INDEX notifications_user ON notifications (user_id, created_at);
