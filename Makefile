# Thin wrappers over scripts/. The two commands that matter: `make run` and `make test`.
.PHONY: run test setup build install sanitize clean

PREFIX ?= /usr/local

run:
	scripts/run

test:
	scripts/test

setup:
	scripts/setup

build: setup
	scripts/build

# The program, its desktop entry and its icon under $(PREFIX) (DESTDIR is honoured for staging).
install: build
	cmake --install build --prefix "$(PREFIX)"

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/, then ctest.
sanitize: setup
	HALVANE_BUILD=$(CURDIR)/build-sanitize HALVANE_BUILD_TYPE=Debug scripts/build -DHALVANE_SANITIZE=ON
	ctest --test-dir build-sanitize --output-on-failure -j6

clean:
	rm -rf build build-sanitize build-clang
