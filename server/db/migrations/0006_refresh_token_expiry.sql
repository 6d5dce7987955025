-- Expired refresh tokens are pruned by their expiry.

CREATE INDEX refresh_tokens_expiry ON refresh_tokens (expires_at);
