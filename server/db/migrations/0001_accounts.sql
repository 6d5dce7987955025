-- Accounts, sign-in sessions and the sign-in throttle.

CREATE TABLE users (
    id {{ID}},
    email TEXT NOT NULL,
    -- The e-mail in lower case; sign-in matches on it.
    email_key TEXT NOT NULL UNIQUE,
    username TEXT NOT NULL,
    username_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'USER',
    display_name TEXT NOT NULL DEFAULT '',
    bio TEXT NOT NULL DEFAULT '',
    is_public INTEGER NOT NULL DEFAULT 0,
    avatar_url TEXT NOT NULL DEFAULT '',
    xp BIGINT NOT NULL DEFAULT 0,
    language TEXT NOT NULL DEFAULT 'de',
    skin TEXT NOT NULL DEFAULT 'dark_futuristic',
    created_at BIGINT NOT NULL
);

-- Every sign-in starts a family; each refresh adds the next token of that family.
CREATE TABLE token_families (
    id {{ID}},
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL,
    revoked_at BIGINT
);

CREATE INDEX token_families_user ON token_families (user_id);

-- Refresh tokens are kept only as SHA-256 hashes.
CREATE TABLE refresh_tokens (
    id {{ID}},
    family_id BIGINT NOT NULL REFERENCES token_families (id) ON DELETE CASCADE,
    token_hash TEXT NOT NULL UNIQUE,
    created_at BIGINT NOT NULL,
    expires_at BIGINT NOT NULL,
    used_at BIGINT
);

CREATE INDEX refresh_tokens_family ON refresh_tokens (family_id);

-- Sign-in attempts per account ('account', SHA-256 of the e-mail key) and per client address
-- ('address', IP) within a window that starts at the first attempt.
CREATE TABLE login_throttle (
    scope TEXT NOT NULL,
    subject TEXT NOT NULL,
    window_start BIGINT NOT NULL,
    attempts INTEGER NOT NULL,
    PRIMARY KEY (scope, subject)
);

CREATE INDEX login_throttle_window ON login_throttle (window_start);
