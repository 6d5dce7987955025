#!/usr/bin/env bash
# Starts the local PostgreSQL cluster on loopback and prepares the test database.
# Source it: it exports KAVREL_TEST_POSTGRES_URL for the service's tests, and KAVREL_POSTGRES_STARTED names the
# cluster when this started it (empty when it was running already); stop_test_postgres stops that one again.
set -euo pipefail

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

cluster=$(pg_lsclusters --no-header | awk 'NR==1 {print $1" "$2}')
if [ -z "$cluster" ]; then
    version=$(ls /usr/lib/postgresql | sort -V | tail -n 1)
    $sudo pg_createcluster "$version" main
    cluster="$version main"
fi
KAVREL_POSTGRES_STARTED=""
# shellcheck disable=SC2086
if ! pg_lsclusters --no-header | awk 'NR==1 {print $4}' | grep -q online; then
    $sudo pg_ctlcluster $cluster start -- -o "-c listen_addresses=127.0.0.1"
    KAVREL_POSTGRES_STARTED="$cluster"
fi
export KAVREL_POSTGRES_STARTED

stop_test_postgres() {
    # shellcheck disable=SC2086
    if [ -n "$KAVREL_POSTGRES_STARTED" ]; then $sudo pg_ctlcluster $KAVREL_POSTGRES_STARTED stop || true; fi
}

me=$(id -un)
run_pg() {
    if [ "$(id -u)" -eq 0 ]; then
        su postgres -s /bin/sh -c "$(printf '%q ' "$@")"
    else
        sudo -u postgres "$@"
    fi
}
if ! run_pg psql -tAc "SELECT 1 FROM pg_roles WHERE rolname = '$me'" | grep -q 1; then
    run_pg createuser --superuser "$me"
fi
if ! psql -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'kavrel_test'" | grep -q 1; then
    createdb kavrel_test
fi

# Unix-socket connection with peer authentication: no password involved.
export KAVREL_TEST_POSTGRES_URL="postgresql:///kavrel_test?host=/var/run/postgresql"
export KAVREL_REQUIRE_POSTGRES=1
