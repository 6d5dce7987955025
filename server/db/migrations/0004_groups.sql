-- Groups of users who share titles with each other.

CREATE TABLE user_groups (
    id {{ID}},
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    created_at BIGINT NOT NULL
);

CREATE TABLE group_members (
    id {{ID}},
    group_id BIGINT NOT NULL REFERENCES user_groups (id) ON DELETE CASCADE,
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    -- 'OWNER' or 'MEMBER'.
    role TEXT NOT NULL,
    joined_at BIGINT NOT NULL,
    UNIQUE (group_id, user_id)
);

CREATE INDEX group_members_user ON group_members (user_id, group_id);

CREATE TABLE group_posts (
    id {{ID}},
    group_id BIGINT NOT NULL REFERENCES user_groups (id) ON DELETE CASCADE,
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    media_title_id BIGINT NOT NULL REFERENCES media_titles (id) ON DELETE CASCADE,
    note TEXT,
    created_at BIGINT NOT NULL
);

CREATE INDEX group_posts_group ON group_posts (group_id, created_at);
