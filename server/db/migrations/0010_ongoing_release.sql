-- Ongoing mode of airing titles: a running season with a weekly episode, or a season announced for a date.

CREATE TABLE ongoing_releases (
    media_title_id BIGINT PRIMARY KEY REFERENCES media_titles (id) ON DELETE CASCADE,
    -- 'ACTIVE': the season runs; episodes_at_activation were out at activated_at and one more comes each week on
    -- release_weekday (0 Sunday to 6 Saturday) at release_minute (minutes after midnight, local time of the
    -- service's time zone).
    -- 'ANNOUNCED': the season is announced for announced_date ('YYYY-MM-DD'); no episode is out yet.
    status TEXT NOT NULL,
    season_number INTEGER NOT NULL,
    episodes_at_activation INTEGER NOT NULL DEFAULT 0,
    release_weekday INTEGER,
    release_minute INTEGER,
    announced_date TEXT,
    activated_at BIGINT NOT NULL,
    activated_by BIGINT REFERENCES users (id) ON DELETE SET NULL
);

-- Broadcast breaks of a running season: a release day without an episode. Ending ongoing mode drops them.
CREATE TABLE ongoing_release_pauses (
    id {{ID}},
    media_title_id BIGINT NOT NULL REFERENCES ongoing_releases (media_title_id) ON DELETE CASCADE,
    -- 'YYYY-MM-DD'
    pause_date TEXT NOT NULL,
    UNIQUE (media_title_id, pause_date)
);
