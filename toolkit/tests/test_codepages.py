"""The code page a tool judges in comes from --codepage alone, never from the author's locale."""
import pytest

from quembos import codepages, messages


@pytest.mark.parametrize("text, expected", [("1252", 1252), ("932", 932), ("cp932", 932),
                                            ("CP1251", 1251), ("950", 950)])
def test_named_code_pages(text, expected):
    assert codepages.parse(text) == expected


@pytest.mark.parametrize("text", ["65001", "utf-8", "", "1252x", "437"])
def test_other_names_are_refused_with_the_list(text):
    with pytest.raises(messages.Refused) as refused:
        codepages.parse(text)
    assert "932" in refused.value.text and "1252" in refused.value.text


@pytest.mark.parametrize("author_locale", ["ja_JP.UTF-8", "en_US.UTF-8", "C", "ru_RU.UTF-8"])
def test_the_default_does_not_follow_the_author(author_locale, monkeypatch, tmp_path):
    monkeypatch.setenv("LANG", author_locale)
    monkeypatch.setenv("LC_ALL", author_locale)
    assert codepages.environment(codepages.DEFAULT, str(tmp_path))["LC_ALL"] == "C.UTF-8"


def test_every_double_byte_code_page_has_a_locale():
    for codepage, (name, _, double) in codepages.CODE_PAGES.items():
        assert codepages.locale_name(codepage).endswith(".UTF-8")
        assert double == (codepage in (932, 936, 949, 950))


def test_a_locale_found_under_the_callers_locpath_is_found_there_by_wine(monkeypatch, tmp_path):
    # glibc looks under LOCPATH alone when it is set: Wine, which starts with the tool's
    # environment less the caller's locale, must get it too, or it falls back to 1252.
    monkeypatch.setattr(codepages, "_available", lambda name, locpath=None: locpath is None)
    monkeypatch.setenv("LOCPATH", str(tmp_path / "locales"))
    assert codepages.environment(932, str(tmp_path))["LOCPATH"] == str(tmp_path / "locales")
    monkeypatch.delenv("LOCPATH")
    assert "LOCPATH" not in codepages.environment(932, str(tmp_path))
