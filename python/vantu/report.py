"""Runs the lot report from a shell: ``python3 -m vantu.report INPUT... -o report.html``.

A command only: the report is :mod:`vantu.lot_report`, and ``vantu.report`` is the package's
function. Importing this module raises ImportError, which leaves that name naming the function.
"""

import sys

if __name__ == "__main__":
    from vantu.lot_report import main

    sys.exit(main())
raise ImportError(
    "vantu.report is a function (and `python3 -m vantu.report` a command); "
    "import vantu.lot_report for the report module"
)
