"""Two programs, each in a network namespace of its own on one bridge, each with its own HOME,
display and session bus, under one driver: both come up on screen, each finds the other's
announcement, and both end cleanly."""

import time
import unittest

import qv_e2e
from qv_e2e import Program

DISCOVERY_LIMIT = 20
POLL_SECONDS = 0.1


def wait_for_line(program, predicate, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if any(predicate(line) for line in program.log_lines()):
            return True
        time.sleep(POLL_SECONDS)
    return False


def discovered(address):
    # "[TCP] Discovered <alias>, <address>", whatever this machine's name is.
    return lambda line: "[TCP] Discovered " in line and line.endswith(", " + address)


class TwoHostsTest(unittest.TestCase):
    def setUp(self):
        self.lan, self.homes = qv_e2e.lan_of_two("qve2e", "10.79.0", self.addCleanup)

    def program(self, i, **kwargs):
        program = Program("host%d" % i, size="1024x768", netns=self.lan.host(i),
                          home=self.homes[i], **kwargs)
        self.addCleanup(program.close)
        return program

    def test_each_program_finds_the_other_and_both_end_cleanly(self):
        t = qv_e2e.texts("en")
        first, second = self.program(0), self.program(1)
        for program in (first, second):
            program.started()
            # On screen: the home page's first tab.
            program.find("page tab", t["browser.browse"])
        self.assertTrue(wait_for_line(first, discovered(self.lan.address(1)), DISCOVERY_LIMIT),
                        first.log())
        self.assertTrue(wait_for_line(second, discovered(self.lan.address(0)), DISCOVERY_LIMIT),
                        second.log())
        self.assertEqual(second.stop(), 0, second.log())
        self.assertEqual(first.stop(), 0, first.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
