-- Sign-in failures per client address ('address') and per account ('account', SHA-256 of the
-- e-mail key), counted in a window that starts at its first failure. Past the free failures the
-- next attempt waits a delay that runs from last_failure_at.
CREATE TABLE login_failures (
    scope TEXT NOT NULL,
    subject TEXT NOT NULL,
    failures INTEGER NOT NULL,
    window_start BIGINT NOT NULL,
    last_failure_at BIGINT NOT NULL,
    PRIMARY KEY (scope, subject)
);

CREATE INDEX login_failures_window ON login_failures (window_start);

-- Addresses from which an account signed in, as SHA-256 of the e-mail key and the address
-- together: the table links no readable account to any address.
CREATE TABLE login_known_addresses (
    account_address_hash TEXT PRIMARY KEY,
    last_success_at BIGINT NOT NULL
);

CREATE INDEX login_known_addresses_success ON login_known_addresses (last_success_at);

-- Replaced by login_failures.
DROP TABLE login_throttle;

-- Set when the token is used: the SHA-256 of the token that replaced it, which a retry within
-- the grace time answers again.
ALTER TABLE refresh_tokens ADD COLUMN successor_hash TEXT;

-- Each user's recent comments, counted against the posting allowances.
CREATE INDEX title_comments_user ON title_comments (user_id, created_at);
