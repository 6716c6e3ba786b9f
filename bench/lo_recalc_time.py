#!/usr/bin/python3
"""Times LibreOffice alone on a workbook: starting headless with a private
profile, then loading the workbook (hidden, read-only) and recalculating it.
Prints "START_SECONDS LOAD_AND_RECALC_SECONDS".

    lo_recalc_time.py PATH
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def main():
    path = os.path.abspath(sys.argv[1])
    profile = tempfile.mkdtemp(prefix='lo-bench-profile-')
    pipe = 'lo_bench_%d' % os.getpid()
    started = time.monotonic()
    office = subprocess.Popen(['soffice', '--headless', '--invisible', '--nologo', '--norestore', '--nodefault',
                               '--nolockcheck', '-env:UserInstallation=' + uno.systemPathToFileUrl(profile),
                               '--accept=pipe,name=%s;urp;StarOffice.ComponentContext' % pipe],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
        while True:
            try:
                context = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
                break
            except Exception:
                if time.monotonic() - started > 120:
                    raise
                time.sleep(0.2)
        desktop = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', context)
        ready = time.monotonic()
        options = tuple(PropertyValue(Name=n, Value=v) for n, v in (('Hidden', True), ('ReadOnly', True)))
        document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), '_blank', 0, options)
        document.calculateAll()
        done = time.monotonic()
        document.close(True)
        print('%.2f %.2f' % (ready - started, done - ready))
    finally:
        os.killpg(office.pid, signal.SIGKILL)
        office.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    main()
