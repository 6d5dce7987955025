-- Friendships between users, and the order in which a group's members joined.

-- One row per pair of users, whoever asked: a request while 'PENDING', a friendship once 'ACCEPTED'.
-- A declined request or an ended friendship is deleted, so the pair may start again.
CREATE TABLE friendships (
    id {{ID}},
    requester_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    addressee_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    -- The two user ids, the smaller first: two requests of one pair cannot both be stored.
    user_low BIGINT NOT NULL,
    user_high BIGINT NOT NULL,
    status TEXT NOT NULL,
    created_at BIGINT NOT NULL,
    accepted_at BIGINT,
    UNIQUE (user_low, user_high),
    CHECK (user_low < user_high)
);

CREATE INDEX friendships_requester ON friendships (requester_id, status);
CREATE INDEX friendships_addressee ON friendships (addressee_id, status, created_at);

-- The member who has been in a group longest takes it over when its owner leaves.
CREATE INDEX group_members_seniority ON group_members (group_id, joined_at, id);
