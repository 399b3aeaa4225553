"""The author's toolkit of the Quembos Installer: init, check, try and release a product."""

# The toolkit's own version, apart from the Setup.exe it ships (whose version block is fixed):
# quembos --version names both.
TOOLKIT_VERSION = "2.0.0"
