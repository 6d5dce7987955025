-- Thanks for the contributions of the community feed: at most one per user and item.

-- How many thanks the item has received; kept with each thanks, so that a page of the feed reads it
-- without counting.
ALTER TABLE community_feed_items ADD COLUMN thanks_count BIGINT NOT NULL DEFAULT 0;

CREATE TABLE community_feed_thanks (
    feed_item_id BIGINT NOT NULL REFERENCES community_feed_items (id) ON DELETE CASCADE,
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL,
    PRIMARY KEY (feed_item_id, user_id)
);

CREATE INDEX community_feed_thanks_user ON community_feed_thanks (user_id);
