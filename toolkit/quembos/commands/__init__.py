"""One module per sub-command: NAME, SUMMARY, DESCRIPTION, ENVIRONMENT, EXIT_STATUS, EXAMPLES,
add_arguments(parser) and run(args, layout) -> exit code."""
