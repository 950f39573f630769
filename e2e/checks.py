"""Checks and bounded waits, shared by the harness, the oracle and the cases."""

import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, timeout, what):
    """Polls predicate until it returns something truthy; fails after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.1)


def eventually(check_fn, timeout):
    """Runs check_fn until it stops raising Failure; after timeout seconds its last
    failure stands. For what the screen shows once a paint has come through."""
    end = time.monotonic() + timeout
    while True:
        try:
            return check_fn()
        except Failure:
            if time.monotonic() > end:
                raise
        time.sleep(0.2)
