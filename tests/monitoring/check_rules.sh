#!/usr/bin/env bash
# check_rules.sh SOURCE-DIR: promtool accepts the alerting rules, and their
# unit tests (series written for each alert) pass.
set -euo pipefail
cd "$1/docs/monitoring"
promtool check rules fcoeagent.rules.yml
promtool test rules fcoeagent.rules.test.yml
