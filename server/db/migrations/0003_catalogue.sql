-- The catalogue: titles with their translations, genres, seasons and episodes.

CREATE TABLE media_titles (
    id {{ID}},
    -- 'ANIME', 'SERIES' or 'MOVIE'.
    type TEXT NOT NULL,
    -- For anime: 'SERIES', 'MOVIE', 'SPECIAL' or 'AMV'; NULL reads as 'SERIES'.
    anime_format TEXT,
    original_title TEXT NOT NULL,
    release_year INTEGER,
    studio TEXT,
    cover_url TEXT,
    -- The original title and every translated title, case-folded by the service and joined
    -- with a separator character; search matches on it on every backend alike.
    search_text TEXT NOT NULL,
    -- The case-folded original title; the order of search results.
    sort_key TEXT NOT NULL,
    created_at BIGINT NOT NULL
);

CREATE INDEX media_titles_sort ON media_titles (sort_key, id);

CREATE TABLE title_translations (
    id {{ID}},
    media_title_id BIGINT NOT NULL REFERENCES media_titles (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    language TEXT NOT NULL,
    title TEXT NOT NULL,
    description TEXT
);

CREATE INDEX title_translations_title ON title_translations (media_title_id, position);

CREATE TABLE genres (
    id {{ID}},
    slug TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    position INTEGER NOT NULL
);

CREATE TABLE title_genres (
    media_title_id BIGINT NOT NULL REFERENCES media_titles (id) ON DELETE CASCADE,
    genre_id BIGINT NOT NULL REFERENCES genres (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (media_title_id, genre_id)
);

CREATE INDEX title_genres_genre ON title_genres (genre_id, media_title_id);

-- Seasons keep the order in which they were entered (position), not necessarily their numbers' order.
CREATE TABLE title_seasons (
    id {{ID}},
    media_title_id BIGINT NOT NULL REFERENCES media_titles (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    number INTEGER NOT NULL
);

CREATE INDEX title_seasons_title ON title_seasons (media_title_id, position);

CREATE TABLE title_episodes (
    id {{ID}},
    season_id BIGINT NOT NULL REFERENCES title_seasons (id) ON DELETE CASCADE,
    number INTEGER NOT NULL
);

CREATE INDEX title_episodes_season ON title_episodes (season_id, number);

INSERT INTO genres (slug, name, position) VALUES
    ('action', 'Action', 1),
    ('adventure', 'Abenteuer', 2),
    ('biography', 'Biografie', 3),
    ('comedy', 'Komödie', 4),
    ('crime', 'Krimi', 5),
    ('documentary', 'Dokumentation', 6),
    ('drama', 'Drama', 7),
    ('family', 'Familie', 8),
    ('fantasy', 'Fantasy', 9),
    ('historical', 'Historisch', 10),
    ('horror', 'Horror', 11),
    ('isekai', 'Isekai', 12),
    ('mecha', 'Mecha', 13),
    ('military', 'Militär', 14),
    ('music', 'Musik', 15),
    ('mystery', 'Mystery', 16),
    ('psychological', 'Psychologisch', 17),
    ('romance', 'Romance', 18),
    ('school', 'Schule', 19),
    ('sci_fi', 'Sci-Fi', 20),
    ('slice_of_life', 'Slice of Life', 21),
    ('sports', 'Sport', 22),
    ('superhero', 'Superheld', 23),
    ('supernatural', 'Übernatürlich', 24),
    ('thriller', 'Thriller', 25),
    ('war', 'Krieg', 26),
    ('western', 'Western', 27),
    ('adult_fsk18', 'Erotik / FSK18', 28);

-- One entry per user and title.
CREATE TABLE library_entries (
    id {{ID}},
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    media_title_id BIGINT NOT NULL REFERENCES media_titles (id) ON DELETE CASCADE,
    status TEXT NOT NULL,
    current_season INTEGER,
    current_episode INTEGER,
    rating INTEGER,
    is_favorite INTEGER NOT NULL DEFAULT 0,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL,
    UNIQUE (user_id, media_title_id)
);

CREATE INDEX library_entries_user ON library_entries (user_id, updated_at);
-- The rating aggregate of a title.
CREATE INDEX library_entries_title ON library_entries (media_title_id, rating);

CREATE TABLE title_comments (
    id {{ID}},
    media_title_id BIGINT NOT NULL REFERENCES media_titles (id) ON DELETE CASCADE,
    user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    content TEXT NOT NULL,
    created_at BIGINT NOT NULL
);

CREATE INDEX title_comments_title ON title_comments (media_title_id, created_at);
