#!/usr/bin/env python3
"""What `make demo` builds: the target `product` reaches every target of the tools, the libraries
and the samples, and none of the test suites (tests/) or the benchmarks (bench/).

usage: check_product.py <source root> [cmake options...]
The source is configured into a fresh folder with a query of CMake's file API; the targets, the
folders that define them and their dependencies are read from its reply.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

SUITES = ('tests', 'bench')


def code_model(source, options):
    build = tempfile.mkdtemp(prefix='norv-product-')
    try:
        query = os.path.join(build, '.cmake', 'api', 'v1', 'query')
        os.makedirs(query)
        open(os.path.join(query, 'codemodel-v2'), 'w').close()
        done = subprocess.run(['cmake', '-S', source, '-B', build] + options, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=1200)
        if done.returncode != 0:
            sys.exit('FAIL: the configuration failed:\n' + done.stdout.decode(errors='replace'))
        reply = os.path.join(build, '.cmake', 'api', 'v1', 'reply')
        targets = {}
        for path in glob.glob(os.path.join(reply, 'target-*.json')):
            with open(path) as f:
                t = json.load(f)
            targets[t['id']] = (t['name'], t['paths']['source'],
                                [d['id'] for d in t.get('dependencies', [])])
        return targets
    finally:
        shutil.rmtree(build, ignore_errors=True)


def main():
    targets = code_model(os.path.abspath(sys.argv[1]), sys.argv[2:])
    by_name = {name: key for key, (name, _, _) in targets.items()}
    failures = []
    if 'product' not in by_name:
        failures.append('there is no target "product"')
    else:
        reached, todo = set(), [by_name['product']]
        while todo:
            key = todo.pop()
            for d in targets[key][2]:
                if d not in reached:
                    reached.add(d)
                    todo.append(d)
        for key, (name, folder, _) in sorted(targets.items(), key=lambda item: item[1][:2]):
            in_suite = folder.split('/')[0] in SUITES
            if in_suite and key in reached:
                failures.append('the product builds %s of %s' % (name, folder))
            if not in_suite and key not in reached and name != 'product':
                failures.append('the product leaves out %s of %s' % (name, folder))
    for failure in failures:
        print('FAIL: ' + failure)
    if not failures:
        print('the product holds every target but those of %s' % ' and '.join(SUITES))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
