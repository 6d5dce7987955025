-- What a moderator's decision on a submission leaves behind.

-- The date ('YYYY-MM-DD') for which a new season of the title was last announced.
ALTER TABLE media_titles ADD COLUMN announced_date TEXT;

-- Who decided on a submission, and when; the reason of a rejection is review_note.
ALTER TABLE submissions ADD COLUMN reviewed_by BIGINT REFERENCES users (id) ON DELETE SET NULL;
ALTER TABLE submissions ADD COLUMN reviewed_at BIGINT;

-- Contributions the community feed shows: approved new titles and season announcements.
CREATE TABLE community_feed_items (
    id {{ID}},
    -- The kind of the submission that published the item: 'NEW_TITLE' or 'ANNOUNCEMENT'.
    kind TEXT NOT NULL,
    media_title_id BIGINT NOT NULL REFERENCES media_titles (id) ON DELETE CASCADE,
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    -- The item does not show its contributor's name.
    is_anonymous INTEGER NOT NULL DEFAULT 0,
    created_at BIGINT NOT NULL
);

CREATE INDEX community_feed_items_created ON community_feed_items (created_at, id);
