-- Where each sign-in came from, for the account's list of its sign-ins: the client's User-Agent header,
-- cleaned and bounded, and the client's address at sign-in. Sign-ins from before hold neither.

ALTER TABLE token_families ADD COLUMN user_agent TEXT NOT NULL DEFAULT '';

ALTER TABLE token_families ADD COLUMN address TEXT NOT NULL DEFAULT '';
