-- Every instance reads the sign-ins that ended since its last look, about once a second, so that
-- it refuses their access tokens too; they are found by the time they ended.

CREATE INDEX token_families_revoked ON token_families (revoked_at) WHERE revoked_at IS NOT NULL;
