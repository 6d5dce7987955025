-- Uploads each user started in the current hour's window, which begins with the window's first
-- upload; the allowance of the upload routes counts here.
CREATE TABLE upload_allowances (
    user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    uploads INTEGER NOT NULL,
    window_start BIGINT NOT NULL
);
