#!/usr/bin/env python3
# Rewrites the listed sources of tests/CMakeLists.txt (between its BEGIN and END lines)
# from the files under tests/, after test files were added, moved or renamed. Run from the
# top of the tree: cmake/list_test_sources.py
import glob, os, re
p = 'tests/CMakeLists.txt'
s = open(p).read()
suites = sorted(d for d in os.listdir('tests')
                if os.path.isdir('tests/' + d) and d not in ('support', 'data')
                and glob.glob(f'tests/{d}/*.cpp'))
# support/CMakeLists.txt builds the helpers it names; the rest are fcat_test_support's.
support_cmake = open('tests/support/CMakeLists.txt').read()
support = sorted(os.path.relpath(f, 'tests') for f in glob.glob('tests/support/*.cpp'))
elsewhere = [f for f in support if re.search(r'\b' + re.escape(os.path.basename(f)) + r'\b', support_cmake)]
block = ['# BEGIN listed sources', 'set(FCAT_TEST_SUPPORT_SOURCES']
block += [f'  {f}' for f in support if f not in elsewhere] + [')']
block += ['set(FCAT_TEST_SUPPORT_ELSEWHERE'] + [f'  {f}' for f in elsewhere] + [')']
block += [f'set(FCAT_TEST_SUITES {" ".join(suites)})']
for d in suites:
    block.append(f'set(FCAT_TESTS_{d}')
    block += [f'  {os.path.relpath(f, "tests")}' for f in sorted(glob.glob(f'tests/{d}/*.cpp'))]
    block.append(')')
block.append('# END listed sources')
text = '\n'.join(block)
if '# BEGIN listed sources' in s:
    s = re.sub(r'# BEGIN listed sources.*?# END listed sources', lambda m: text, s, flags=re.S)
else:
    raise SystemExit('no listed-sources block in ' + p)
open(p, 'w').write(s)
