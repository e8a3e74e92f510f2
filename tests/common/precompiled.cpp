// The source of the test folders' precompiled-header targets: they make the headers only.
