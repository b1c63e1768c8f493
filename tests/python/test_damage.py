import pytest

import damage_rate  # bench/, put on the path by conftest
from conftest import needs_corpus


@pytest.mark.parametrize("name", ["sentence", pytest.param("paragraph", marks=needs_corpus),
                                  pytest.param("chapter", marks=needs_corpus)])
def test_damage_never_crashes_and_is_mostly_caught(name):
    text = damage_rate.sample_texts()[name]
    # tally() lets only the documented exceptions through: any other one fails here.
    counts = damage_rate.tally(text, flips=200)
    truncations = sum(v for (kind, _), v in counts.items() if kind == "truncation")
    # A stream cut at a word boundary can still end in the coder's start state 1
    # (a coder without input drifts towards small states), so a few slip through.
    assert counts.get(("truncation", "silent"), 0) <= 0.03 * truncations
    assert counts.get(("truncation", "same"), 0) == 0
    assert counts.get(("bit flip", "rejected"), 0) > 100
